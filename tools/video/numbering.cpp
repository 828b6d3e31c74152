/*
 * Timestamp arithmetic for counting and numbering frames, with no decoding. The free functions
 * derive a stream's frame count and start, and FrameNumbering maps decoded pictures to frames.
 * While wants_picture() holds, a caller passes each picture's timestamp through timestamp() and
 * then add(); it calls end() at the stream's end and takes frames from next() until nothing comes.
 * At most one picture waits in pending_, and by time frame n shows the last picture whose slot is
 * at most n.
 */
#include "tools/video/numbering.h"

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace tools {
namespace {

constexpr AVRational time_base_q{1, AV_TIME_BASE};

AVRational frame_time(AVRational rate) { return av_inv_q(rate); }

// a + b and a - b held at the ends of int64_t instead of overflowing: timestamps come from
// files and can be anything.
int64_t plus(int64_t a, int64_t b)
{
    int64_t sum;
    // Overflow can only go the way of b's sign, so the result saturates that way: plus(INT64_MAX,
    // 1) is INT64_MAX.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}
int64_t minus(int64_t a, int64_t b)
{
    int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? INT64_MAX : INT64_MIN;
    }
    return difference;
}

} // namespace

std::optional<int64_t> stated_frames(const StreamLength& length, AVRational rate)
{
    int64_t frames = AV_NOPTS_VALUE;
    if (length.duration > 0) {
        frames = av_rescale_q(length.duration, length.time_base, frame_time(rate));
    } else if (length.container_duration > 0) {
        // Container times are in microseconds, and the stream's start past the container's start
        // is taken off. Example: a 10 s container starting at 0, with the stream starting at 0.5 s
        // at 25 fps, gives 9500000 µs, which is 237.5 frames and rounds to 238.
        const int64_t from_start =
            minus(length.container_duration,
                  minus(av_rescale_q(length.start, length.time_base, time_base_q),
                        length.container_start));
        frames = av_rescale_q(from_start, time_base_q, frame_time(rate));
    }
    if (frames == AV_NOPTS_VALUE || frames <= 0) {
        return std::nullopt;
    }
    return frames;
}

int64_t frames_until(int64_t end, const StreamLength& length, AVRational rate)
{
    // Without an end the count is one frame. Otherwise it is the span from the start: end 10000 at
    // 1/1000 and 25 fps is 250 frames.
    return end == AV_NOPTS_VALUE
               ? 1
               : av_rescale_q(minus(end, length.start), length.time_base, frame_time(rate));
}

int frame_count(int64_t count)
{
    return static_cast<int>(std::clamp<int64_t>(count, 1, INT32_MAX));
}

int64_t stream_start(int64_t stated, int64_t first_picture)
{
    if (stated != AV_NOPTS_VALUE) {
        return stated;
    }
    return first_picture != AV_NOPTS_VALUE ? first_picture : 0;
}

FrameNumbering::FrameNumbering(const Timing& timing) : timing_(timing)
{
    if (timing.rate.num <= 0 || timing.rate.den <= 0 || timing.time_base.num <= 0 ||
        timing.time_base.den <= 0) {
        throw std::invalid_argument("a frame rate and a time base must be positive");
    }
    timing_.frames = std::max(timing_.frames, 1);
}

AVRational FrameNumbering::output_time_base() const
{
    return timing_.numbering == Numbering::time ? frame_time(timing_.rate) : timing_.time_base;
}

int64_t FrameNumbering::timestamp(int64_t decoded)
{
    if (decoded == AV_NOPTS_VALUE) {
        // One frame's length in time_base, never under one tick, so repeated missing timestamps
        // still advance. At 1/90000 and 25 fps, a missing timestamp comes 3600 after the last one.
        decoded = last_timestamp_ == AV_NOPTS_VALUE
                      ? timing_.start
                      : plus(last_timestamp_,
                             std::max<int64_t>(
                                 1, av_rescale_q(1, frame_time(timing_.rate), timing_.time_base)));
    }
    last_timestamp_ = decoded;
    return decoded;
}

int64_t FrameNumbering::slot_of(int64_t timestamp) const
{
    // Rounds to the nearest frame, halves away from zero: at 1/1000 and 25 fps, 60 ticks after the
    // start is 1.5 frames and lands on slot 2. PASS_MINMAX leaves saturated extremes as they are.
    return av_rescale_q_rnd(minus(timestamp, timing_.start), timing_.time_base,
                            frame_time(timing_.rate),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

void FrameNumbering::add(int64_t timestamp, int64_t duration)
{
    // add may be called only while wants_picture() holds; otherwise the single pending slot would
    // be overwritten.
    if (pending_ || ended_) {
        throw std::logic_error("a picture was added that the numbering did not ask for");
    }
    const int64_t one_frame =
        std::max<int64_t>(1, av_rescale_q(1, frame_time(timing_.rate), timing_.time_base));
    const int64_t end = plus(timestamp, duration > 0 ? duration : one_frame);
    // The end rounds up, so a partly covered frame belongs to the picture. A picture at 0 lasting
    // 100 at 1/1000 and 25 fps ends at 2.5 frames, giving end_slot 3.
    pending_ = Held{added_++, slot_of(timestamp),
                    av_rescale_q_rnd(minus(end, timing_.start), timing_.time_base,
                                     frame_time(timing_.rate),
                                     static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX)),
                    timestamp};
    // A picture's own frame is never past its time, however short it lasts.
    pending_->end_slot = std::max(pending_->end_slot, plus(pending_->slot, 1));
    if (timing_.numbering == Numbering::decoded) {
        // As decoded, a picture's slot is its decode index, and its timestamp is kept for placing
        // damage in findings().
        pending_->slot = pending_->index;
        picture_times_.push_back(timestamp);
    }
}

void FrameNumbering::end() { ended_ = true; }

bool FrameNumbering::done() const
{
    // By time, numbering is done once frames() frames have been given, even if pictures are still
    // coming.
    if (timing_.numbering == Numbering::decoded || added_ == 0) {
        return ended_ && !pending_; // with no picture at all, no frame can be shown
    }
    return next_n_ >= timing_.frames;
}

bool FrameNumbering::wants_picture() const { return !ended_ && !pending_ && !done(); }

int64_t FrameNumbering::oldest_needed() const
{
    if (current_) {
        return current_->index;
    }
    return pending_ ? pending_->index : added_;
}

FrameNumbering::Frame FrameNumbering::frame(int n, const Held& held, Shows shows)
{
    given_ = held.index;
    Frame f;
    f.n = n;
    f.picture = held.index;
    f.shows = shows;
    if (timing_.numbering == Numbering::time) {
        // The pts is n plus the stream's start past the container's, counted in frames. A stream
        // starting 0.5 s late at 25 fps is 12.5 frames, which rounds to 13, so frame 0 gets pts
        // 13.
        f.pts = plus(
            n, av_rescale_q_rnd(minus(av_rescale_q(timing_.start, timing_.time_base, time_base_q),
                                      timing_.container_start),
                                time_base_q, frame_time(timing_.rate), AV_ROUND_NEAR_INF));
    } else {
        f.pts = minus(held.timestamp,
                      av_rescale_q(timing_.container_start, time_base_q, timing_.time_base));
    }
    return f;
}

std::optional<FrameNumbering::Frame> FrameNumbering::next()
{
    if (done()) {
        return std::nullopt;
    }
    if (timing_.numbering == Numbering::decoded) {
        if (!pending_) {
            return std::nullopt;
        }
        current_ = pending_;
        pending_.reset();
        return frame(next_n_++, *current_, Shows::own);
    }
    // The last picture whose time is at or before frame n is on screen.
    const int n = next_n_;
    // pending_ takes over once its slot is reached. A current_ that was never given in any frame
    // before being replaced is counted as unshown.
    if (pending_ && pending_->slot <= n) {
        if (current_ && given_ != current_->index) {
            unshown_++; // the next picture's time came before a frame of this one's
        }
        current_ = pending_;
        pending_.reset();
    }
    // With no picture pending, frame n cannot be settled until the next picture shows whether it
    // takes that frame, or until end() says none will.
    if (!pending_ && !ended_) {
        return std::nullopt;
    }
    next_n_++;
    if (!current_) {
        before_first_.push_back(n);
        return frame(n, *pending_, Shows::before_first);
    }
    const bool past_its_time = n >= current_->end_slot;
    if (!pending_ && past_its_time) {
        after_last_.push_back(n);
        return frame(n, *current_, Shows::after_last);
    }
    // A repeat is a frame that shows the same picture as the previous own or repeat frame. Past
    // that picture's end_slot, it also marks a frame whose picture is missing.
    const bool again = shown_ && *shown_ == current_->index;
    shown_ = current_->index;
    if (again && past_its_time) {
        missing_.push_back(n);
    }
    return frame(n, *current_, again ? Shows::repeat : Shows::own);
}

void FrameNumbering::mark_damage(int64_t timestamp)
{
    if (timing_.numbering == Numbering::decoded) {
        if (timestamp == AV_NOPTS_VALUE) {
            damage_.push_back(added_);
        } else {
            damage_at_.push_back(timestamp);
        }
    } else {
        // By time, damage is kept as a timestamp; a missing one is taken as the last picture's
        // timestamp, or the start.
        damage_.push_back(
            timestamp == AV_NOPTS_VALUE
                ? (last_timestamp_ == AV_NOPTS_VALUE ? timing_.start : last_timestamp_)
                : timestamp);
    }
}

FrameNumbering::Findings FrameNumbering::findings() const
{
    Findings f;
    for (const int64_t d : damage_) {
        if (timing_.numbering == Numbering::decoded) {
            // Damage after the last picture that decodes is named at that picture's frame.
            const int64_t last = std::max<int64_t>(added_ - 1, 0);
            f.damaged.push_back(static_cast<int>(std::min<int64_t>({d, last, INT32_MAX})));
        } else {
            const int64_t slot = av_rescale_q_rnd(minus(d, timing_.start), timing_.time_base,
                                                  frame_time(timing_.rate), AV_ROUND_NEAR_INF);
            f.damaged.push_back(static_cast<int>(std::clamp<int64_t>(slot, 0, timing_.frames - 1)));
        }
    }
    // As decoded: the picture with the damage's timestamp, else the next one shown after it.
    std::vector<std::pair<int64_t, int64_t>> by_time; // timestamp, picture
    for (size_t i = 0; i < picture_times_.size() && !damage_at_.empty(); i++) {
        by_time.emplace_back(picture_times_[i], static_cast<int64_t>(i));
    }
    std::sort(by_time.begin(), by_time.end());
    for (const int64_t t : damage_at_) {
        const auto at =
            std::lower_bound(by_time.begin(), by_time.end(), std::make_pair(t, INT64_MIN));
        const int64_t index = at != by_time.end() ? at->second : std::max<int64_t>(added_ - 1, 0);
        f.damaged.push_back(static_cast<int>(std::min<int64_t>(index, INT32_MAX)));
    }
    // Runs of frames whose pictures are missing, named when damage touches them.
    const std::vector<int> damage_frames = f.damaged;
    for (size_t i = 0; i < missing_.size();) {
        size_t j = i;
        while (j + 1 < missing_.size() && missing_[j + 1] == missing_[j] + 1) {
            j++;
        }
        const int first = missing_[i], last = missing_[j];
        const bool touched = std::any_of(damage_frames.begin(), damage_frames.end(),
                                         [&](int d) { return d >= first - 1 && d <= last + 1; });
        if (touched) {
            for (int n = first; n <= last; n++) {
                f.damaged.push_back(n);
            }
        }
        i = j + 1;
    }
    f.before_first = before_first_;
    f.after_last = after_last_;
    f.goes_on = timing_.numbering == Numbering::time && done() && pending_.has_value();
    f.unshown = unshown_;
    return f;
}

} // namespace tools
