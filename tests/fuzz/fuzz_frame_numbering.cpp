// Any stream as the frame numbering sees it, from the bytes: the numbering (by time or as
// decoded), the time base, the rate, what the container states of the stream's start and length
// (the count the reader announces comes from it through stated_frames, frames_until and
// frame_count, as the reader computes it), then the pictures in decode order (timestamps steady,
// jumping, repeated, backwards, missing or anything; durations known or not) with damage marked
// between and on them. Fed as the reader feeds it: a picture whenever the numbering asks for one.
//
// The rules: frames come numbered 0, 1, 2, ... with none skipped or repeated; by time exactly
// the count announced, as decoded one per picture; the pictures shown never go back in decode
// order; the frames named before the first picture and after the last are exactly those that
// show so; a picture left out past the count is said; and the frames named as damaged lie in
// the video, each either where damage was marked or a frame that repeats an earlier picture
// after its time, with every such frame next to a named one named too.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/rules.h"
#include "tools/video/numbering.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

using tools::FrameNumbering;
using Shows = FrameNumbering::Shows;

// Longer videos take too long per input; the rules do not depend on the length.
constexpr int most_frames = 3000;

using fuzz::expect;

// The input bytes as numbers; zeros once they run out.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    int64_t i64()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) {
            v |= static_cast<uint64_t>(byte()) << (8 * i);
        }
        return static_cast<int64_t>(v);
    }
    int8_t small() { return static_cast<int8_t>(byte()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

AVRational time_base_of(Bytes& in)
{
    static const int dens[] = {1, 24, 25, 30, 60, 1000, 30000, 90000};
    const uint8_t b = in.byte();
    return b < 128 ? AVRational{1, dens[b % 8]} : AVRational{1 + b % 4, 1 + in.u16()};
}

AVRational rate_of(Bytes& in)
{
    static const AVRational rates[] = {{25, 1}, {30, 1}, {30000, 1001}, {24000, 1001},
                                       {60, 1}, {1, 1},  {120, 1},      {50, 1}};
    const uint8_t b = in.byte();
    return b < 128 ? rates[b % 8] : AVRational{1 + in.u16(), 1 + in.byte()};
}

// A timestamp or a length as files give them: missing, small, or anything.
int64_t stated(Bytes& in, int64_t unit)
{
    const uint8_t b = in.byte();
    switch (b % 4) {
    case 0:
        return AV_NOPTS_VALUE;
    case 1:
        return in.small() * unit;
    case 2:
        return in.u16() * unit;
    default:
        return in.i64();
    }
}

struct Picture {
    int64_t timestamp = 0; // as the numbering took it
    int64_t duration = 0;
};

// Where damage was marked: the timestamp (by time, a missing one taken where the last picture
// was), the pictures added before it (as decoded without a timestamp, the picture being
// decoded) and the timestamp as marked (as decoded, the picture that has it or the next).
struct Damage {
    int64_t timestamp = 0;
    int64_t pictures_before = 0;
    int64_t marked = AV_NOPTS_VALUE;
};

// A timestamp moved by delta, held at the ends of the 64-bit range (a stream's timestamps may
// lie anywhere in it; the numbering must cope, this driver must not overflow making them).
int64_t step(int64_t from, int64_t delta)
{
    int64_t to;
    if (__builtin_add_overflow(from, delta, &to)) {
        return delta < 0 ? INT64_MIN : INT64_MAX;
    }
    return to;
}

// The next picture of the stream, with the damage marked before it (by the packets that
// decoded to it) and on it; nothing when the bytes are used up.
std::optional<Picture> next_picture(Bytes& in, FrameNumbering& numbering, int64_t& last,
                                    int64_t added, std::vector<Damage>& damage, int64_t start)
{
    const auto mark = [&](int64_t at) {
        numbering.mark_damage(at);
        damage.push_back({at != AV_NOPTS_VALUE     ? at
                          : last != AV_NOPTS_VALUE ? last
                                                   : start,
                          added, at});
    };
    while (!in.empty()) {
        const uint8_t e = in.byte();
        if (e % 8 == 0) {
            mark(stated(in, 1));
            continue;
        }
        int64_t decoded;
        switch ((e >> 3) % 4) {
        case 0:
            decoded = last == AV_NOPTS_VALUE ? in.small() : step(last, in.small());
            break;
        case 1:
            decoded = AV_NOPTS_VALUE;
            break;
        case 2:
            decoded = in.i64();
            break;
        default:
            decoded = step(last == AV_NOPTS_VALUE ? 0 : last, in.small() * int64_t{3000});
        }
        Picture p;
        p.timestamp = last = numbering.timestamp(decoded);
        const uint8_t d = in.byte();
        p.duration = d % 4 == 0 ? 0 : d % 4 == 1 ? in.byte() : d % 4 == 2 ? -in.byte() : in.i64();
        if (e & 0x80) {
            mark(p.timestamp);
        }
        return p;
    }
    return std::nullopt;
}

int64_t saturated_plus(int64_t a, int64_t b)
{
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}

int64_t saturated_minus(int64_t a, int64_t b)
{
    int64_t difference;
    return __builtin_sub_overflow(a, b, &difference) ? (b < 0 ? INT64_MAX : INT64_MIN) : difference;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    FrameNumbering::Timing t;
    t.numbering = in.byte() % 2 == 0 ? tools::Numbering::time : tools::Numbering::decoded;
    t.time_base = time_base_of(in);
    t.rate = rate_of(in);
    const int64_t stated_start = stated(in, 1);
    t.container_start = stated(in, AV_TIME_BASE / 100);
    const int64_t duration = stated(in, 1);
    const int64_t container_duration = stated(in, AV_TIME_BASE / 100);
    const int64_t packets_end = stated(in, 1);
    const uint16_t packets = in.u16();

    // The reader decodes the first picture before anything else: the stream's start is its
    // timestamp when the container states none.
    FrameNumbering first_timestamp(t);
    int64_t last = AV_NOPTS_VALUE;
    Bytes peek = in;
    std::vector<Damage> damage;
    const std::optional<Picture> first = next_picture(peek, first_timestamp, last, 0, damage, 0);
    if (!first) {
        return 0; // no picture decodes: the reader refuses the video
    }
    t.start = tools::stream_start(stated_start, first->timestamp);
    if (t.numbering == tools::Numbering::time) {
        const tools::StreamLength length{t.time_base, t.start, duration, container_duration,
                                         t.container_start};
        const std::optional<int64_t> count = tools::stated_frames(length, t.rate);
        t.frames =
            tools::frame_count(count ? *count : tools::frames_until(packets_end, length, t.rate));
    } else {
        t.frames = tools::frame_count(packets);
    }
    if (t.frames > most_frames) {
        return 0;
    }
    const int announced = t.frames;

    FrameNumbering numbering(t);
    std::vector<FrameNumbering::Frame> frames;
    std::vector<Picture> pictures;
    damage.clear();
    last = AV_NOPTS_VALUE;
    bool ended = false;
    bool left_in_stream = false;
    for (;;) {
        if (const std::optional<FrameNumbering::Frame> f = numbering.next()) {
            frames.push_back(*f);
            expect(frames.size() <= static_cast<size_t>(std::max(announced, 1)) + pictures.size(),
                   "frames go on past the count and the pictures");
            continue;
        }
        if (!numbering.wants_picture()) {
            left_in_stream = !ended && !in.empty();
            break;
        }
        if (std::optional<Picture> p = next_picture(
                in, numbering, last, static_cast<int64_t>(pictures.size()), damage, t.start)) {
            numbering.add(p->timestamp, p->duration);
            pictures.push_back(*p);
        } else {
            numbering.end();
            ended = true;
        }
    }
    const FrameNumbering::Findings found = numbering.findings();

    // Every frame once, in order, as many as announced (by time) or as pictures (as decoded).
    const size_t expected_count =
        t.numbering == tools::Numbering::time ? static_cast<size_t>(announced) : pictures.size();
    expect(numbering.frames() == announced,
           "the numbering holds " + std::to_string(numbering.frames()) +
               " frames, the reader announces " + std::to_string(announced));
    for (size_t i = 0; i < frames.size(); i++) {
        expect(frames[i].n == static_cast<int>(i), "frame " + std::to_string(frames[i].n) +
                                                       " comes as the " + std::to_string(i) +
                                                       "th: a frame skipped or repeated");
        expect(frames[i].picture >= 0 && frames[i].picture < static_cast<int64_t>(pictures.size()),
               "frame " + std::to_string(i) + " shows a picture never added");
        expect(i == 0 || frames[i].picture >= frames[i - 1].picture,
               "frame " + std::to_string(i) + " goes back in decode order");
    }
    expect(frames.size() == expected_count, std::to_string(frames.size()) + " frames came, " +
                                                std::to_string(expected_count) + " expected");

    // The findings name exactly the frames that show so.
    std::vector<int> before_first, after_last;
    for (const FrameNumbering::Frame& f : frames) {
        if (f.shows == Shows::before_first) {
            before_first.push_back(f.n);
        } else if (f.shows == Shows::after_last) {
            after_last.push_back(f.n);
        }
    }
    expect(found.before_first == before_first, "the frames before the first picture, misnamed");
    expect(found.after_last == after_last, "the frames after the last picture, misnamed");
    if (t.numbering == tools::Numbering::time && left_in_stream) {
        expect(found.goes_on, "pictures past the count left out without a word");
    }

    // Damage: the frames named lie in the video, and they are exactly the frames where damage
    // was marked and the runs of frames repeating a picture after its time that touch one.
    const int count = static_cast<int>(frames.size());
    const std::set<int> damaged(found.damaged.begin(), found.damaged.end());
    for (const int n : damaged) {
        expect(n >= 0 && n < count, "damage named at frame " + std::to_string(n) +
                                        ", outside the video's frames 0-" +
                                        std::to_string(count - 1));
    }
    const AVRational frame_time = av_inv_q(t.rate);
    std::set<int> expected;
    for (const Damage& d : damage) {
        const int64_t last_picture = static_cast<int64_t>(pictures.size()) - 1;
        if (t.numbering == tools::Numbering::decoded && d.marked == AV_NOPTS_VALUE) {
            // At the picture being decoded; after the last one, at the last.
            expected.insert(static_cast<int>(std::min(d.pictures_before, last_picture)));
        } else if (t.numbering == tools::Numbering::decoded) {
            // The first picture with the earliest timestamp at or after it; else the last.
            int64_t at = last_picture;
            for (int64_t i = 0; i <= last_picture; i++) {
                const int64_t ts = pictures[static_cast<size_t>(i)].timestamp;
                const int64_t best = pictures[static_cast<size_t>(at)].timestamp;
                if (ts >= d.marked && (best < d.marked || ts < best || (ts == best && i < at))) {
                    at = i;
                }
            }
            expected.insert(static_cast<int>(std::max<int64_t>(at, 0)));
        } else {
            const int64_t slot = av_rescale_q_rnd(saturated_minus(d.timestamp, t.start),
                                                  t.time_base, frame_time, AV_ROUND_NEAR_INF);
            expected.insert(static_cast<int>(std::clamp<int64_t>(slot, 0, t.frames - 1)));
        }
    }
    const auto past_its_time = [&](const FrameNumbering::Frame& f) {
        if (f.shows != Shows::repeat) {
            return false;
        }
        const Picture& p = pictures[static_cast<size_t>(f.picture)];
        const int64_t one_frame = std::max<int64_t>(1, av_rescale_q(1, frame_time, t.time_base));
        const int64_t end = saturated_plus(p.timestamp, p.duration > 0 ? p.duration : one_frame);
        const int64_t own =
            av_rescale_q_rnd(saturated_minus(p.timestamp, t.start), t.time_base, frame_time,
                             static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        const int64_t end_slot =
            std::max(av_rescale_q_rnd(saturated_minus(end, t.start), t.time_base, frame_time,
                                      static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX)),
                     saturated_plus(own, 1));
        return f.n >= end_slot;
    };
    const std::set<int> points = expected;
    for (int first_n = 0; first_n < count;) {
        if (!past_its_time(frames[static_cast<size_t>(first_n)])) {
            first_n++;
            continue;
        }
        int last_n = first_n;
        while (last_n + 1 < count && past_its_time(frames[static_cast<size_t>(last_n + 1)])) {
            last_n++;
        }
        if (points.lower_bound(first_n - 1) != points.end() &&
            *points.lower_bound(first_n - 1) <= last_n + 1) {
            for (int n = first_n; n <= last_n; n++) {
                expected.insert(n);
            }
        }
        first_n = last_n + 1;
    }
    for (const int n : expected) {
        expect(damaged.count(n), "frame " + std::to_string(n) +
                                     " is damaged or repeats a picture next to damage, "
                                     "and the damage warning leaves it out");
    }
    for (const int n : damaged) {
        expect(expected.count(n), "the damage warning names frame " + std::to_string(n) +
                                      ", which neither was damaged nor repeats a picture "
                                      "next to damage");
    }
    return 0;
}
