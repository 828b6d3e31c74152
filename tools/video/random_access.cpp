#include "tools/video/random_access.h"

#include <algorithm>

#include "tools/common/failure.h"
#include "tools/video/input.h"
#include "tools/video/reader.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tools {

RandomAccessReader::RandomAccessReader(const std::string& path, const ReadOptions& options,
                                       size_t cache_bytes, DecoderCalls calls)
    : path_(path), options_(options), calls_(calls)
{
    FrameNumbering::Timing timing;
    {
        // The sequential reader decides everything the numbering rests on.
        VideoReader probe(path, options, false);
        format_ = probe.format();
        notes_ = probe.notes();
        first_ = ref_frame(probe.first_picture());
        stream_ = probe.stream_index();
        timing = probe.timing();
    }
    options_.stream = stream_;
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(first_->format),
                                               first_->width, first_->height, 1);
    cache_limit_ = std::max<size_t>(4, cache_bytes / static_cast<size_t>(std::max(bytes, 1)));
    scan_pictures();
    if (!sequential_) {
        number_frames(timing);
    }
    restart();
}

RandomAccessReader::~RandomAccessReader() = default;

// Keyframes (for seeking) and every picture's timestamp, from the packets alone. Whatever
// makes the prediction doubtful turns seeking off.
void RandomAccessReader::scan_pictures()
{
    InputPtr scan = open_input(path_);
    for (unsigned i = 0; i < scan->nb_streams; i++) {
        if (static_cast<int>(i) != stream_) {
            scan->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    PacketPtr p = new_packet();
    bool timestamps = true;
    while (av_read_frame(scan.get(), p.get()) >= 0) {
        if (p->stream_index == stream_ && p->size > 0) {
            if (p->pts == AV_NOPTS_VALUE) {
                timestamps = false;
            } else {
                if (!(p->flags & AV_PKT_FLAG_DISCARD)) { // an edit list cuts it: no picture
                    order_.push_back(p->pts);
                }
                if (p->flags & AV_PKT_FLAG_KEY) {
                    // Sought by its own timestamp: demuxers index by presentation time or by
                    // decoding time, which is never later, so seeking backward from it lands
                    // on this keyframe or before.
                    keyframes_.push_back(p->pts);
                }
            }
        }
        av_packet_unref(p.get());
    }
    const bool rising = std::adjacent_find(keyframes_.begin(), keyframes_.end(),
                                           std::greater_equal<>()) == keyframes_.end();
    std::sort(order_.begin(), order_.end());
    const bool distinct = std::adjacent_find(order_.begin(), order_.end()) == order_.end();
    sequential_ = !timestamps || keyframes_.empty() || !rising || !distinct;
}

// The frames, numbered by the sequential reader's own rule over the pictures predicted.
void RandomAccessReader::number_frames(const FrameNumbering::Timing& timing)
{
    FrameNumbering numbering(timing);
    size_t added = 0;
    while (!numbering.done()) {
        if (const std::optional<FrameNumbering::Frame> f = numbering.next()) {
            shows_.push_back(f->picture);
        } else if (!numbering.wants_picture()) {
            break;
        } else if (added < order_.size()) {
            numbering.add(numbering.timestamp(order_[added++]));
        } else {
            numbering.end();
        }
    }
}

// The input opened again at its start, as VideoReader reads it.
void RandomAccessReader::restart()
{
    input_ = open_input(path_);
    for (unsigned i = 0; i < input_->nb_streams; i++) {
        if (static_cast<int>(i) != stream_) {
            input_->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    decoder_ = open_decoder(input_->streams[stream_], path_, options_.threads);
    flushed_ = false;
    drop_until_key_ = false;
    positioned_ = false;
    current_frame_.reset();
}

bool RandomAccessReader::seek_to(int64_t keyframe_pts)
{
    avcodec_flush_buffers(decoder_.get());
    flushed_ = false;
    positioned_ = false;
    current_frame_.reset();
    if (av_seek_frame(input_.get(), stream_, keyframe_pts, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    drop_until_key_ = true; // decoding starts on a keyframe, wherever the demuxer landed
    return true;
}

// The next picture out of the decoder; null at the end. A picture without a timestamp makes
// the numbering depend on the pictures before it, and a packet the decoder refuses leaves a
// picture out: seeking is given up. A decoder that keeps failing without taking more input is
// a Failure naming the frame asked for.
FramePtr RandomAccessReader::decode_picture()
{
    FramePtr frame = new_frame();
    // Errors in a row that packets in flight can account for: one per frame thread, and more.
    const int failures_allowed = std::max(decoder_->thread_count, 1) + 16;
    int failures = 0;
    for (;;) {
        const int got = calls_.receive(decoder_.get(), frame.get());
        if (got == 0) {
            if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
                sequential_ = true;
            }
            return frame;
        }
        if (got == AVERROR_EOF) {
            return nullptr;
        }
        if (got != AVERROR(EAGAIN)) {
            // A damaged picture: the decoder goes on, as VideoReader's does.
            if (++failures > failures_allowed) {
                throw Failure(path_ + ": frame " + std::to_string(asked_) +
                              " does not decode (the decoder keeps failing: " + av_error(got) +
                              ")");
            }
            continue;
        }
        if (flushed_) {
            return nullptr;
        }
        failures = 0;
        if (av_read_frame(input_.get(), packet_.get()) < 0) {
            calls_.send(decoder_.get(), nullptr); // the end: what it holds comes out
            flushed_ = true;
            continue;
        }
        if (packet_->stream_index == stream_ &&
            !(drop_until_key_ && !(packet_->flags & AV_PKT_FLAG_KEY))) {
            drop_until_key_ = false;
            decoder_->skip_frame = packet_->pts != AV_NOPTS_VALUE && packet_->pts < skip_before_
                                       ? AVDISCARD_NONREF
                                       : AVDISCARD_DEFAULT;
            if (calls_.send(decoder_.get(), packet_.get()) < 0) {
                sequential_ = true;
            }
        }
        av_packet_unref(packet_.get());
    }
}

// Decodes on while each picture is the next one predicted (index expect), up to the picture
// target; null when they differ (seeking is then given up). Pictures before skip_below lead
// the keyframe decoding started from and belong before it.
FramePtr RandomAccessReader::decode_to(int64_t expect, int64_t target, int64_t skip_below)
{
    positioned_ = false;
    while (expect <= target) {
        FramePtr p = decode_picture();
        if (!p || sequential_) {
            break;
        }
        const int64_t ts = p->best_effort_timestamp;
        if (ts < skip_below) {
            continue;
        }
        // Pictures skipped on the way (by time, before the target) leave gaps; anything else
        // missing or out of order makes the prediction fail here.
        const int64_t at = std::lower_bound(order_.begin(), order_.end(), ts) - order_.begin();
        const bool skipped_before = at > expect && ts <= order_[static_cast<size_t>(target)] &&
                                    options_.numbering == Numbering::time;
        if (at >= static_cast<int64_t>(order_.size()) || order_[static_cast<size_t>(at)] != ts ||
            (at != expect && !skipped_before)) {
            break;
        }
        expect = at;
        current_ = expect;
        current_frame_ = std::move(p);
        positioned_ = true;
        if (expect == target) {
            return ref_frame(current_frame_.get());
        }
        expect++;
    }
    sequential_ = true;
    return nullptr;
}

// Picture p (in presentation order): decoding on from where the decoder stands when no
// keyframe lies between, else from the last keyframe at or before it.
FramePtr RandomAccessReader::picture(int64_t p)
{
    const int64_t target = order_[static_cast<size_t>(p)];
    skip_before_ = options_.numbering == Numbering::time ? target : INT64_MIN;
    const auto after = std::upper_bound(keyframes_.begin(), keyframes_.end(), target);
    const bool has_key = after != keyframes_.begin();
    const int64_t key = has_key ? *std::prev(after) : INT64_MIN;
    if (positioned_ && current_ == p) {
        counts_.continued++;
        return ref_frame(current_frame_.get());
    }
    if (positioned_ && current_ < p && key <= order_[static_cast<size_t>(current_)]) {
        counts_.continued++;
        return decode_to(current_ + 1, p, INT64_MIN);
    }
    if (!has_key) {
        counts_.from_start++;
        restart();
        return decode_to(0, p, INT64_MIN);
    }
    counts_.seeks++;
    if (!seek_to(key)) {
        sequential_ = true;
        return nullptr;
    }
    const int64_t first = std::lower_bound(order_.begin(), order_.end(), key) - order_.begin();
    return decode_to(first, p, key);
}

// Decoding from the start with the sequential reader itself.
FramePtr RandomAccessReader::from_start(int n)
{
    sequential_ = true;
    positioned_ = false;
    if (!sequential_reader_ || sequential_next_ > n) {
        counts_.from_start++;
        sequential_reader_ = std::make_unique<VideoReader>(path_, options_, false);
        sequential_next_ = 0;
    }
    VideoReader::Picture picture;
    while (sequential_reader_->next(picture)) {
        sequential_next_ = picture.n + 1;
        if (picture.n == n) {
            return std::move(picture.frame);
        }
        if (picture.n + 8 >= n) { // the frames just before are likely asked for next
            remember(picture.n, picture.frame);
        }
    }
    sequential_reader_.reset();
    throw Failure(path_ + ": frame " + std::to_string(n) +
                  " does not decode (the pictures end at " + std::to_string(sequential_next_) +
                  ")");
}

void RandomAccessReader::remember(int n, const FramePtr& frame)
{
    if (cache_.count(n) != 0) {
        return;
    }
    lru_.push_back(n);
    cache_.emplace(n, std::make_pair(ref_frame(frame.get()), std::prev(lru_.end())));
    while (cache_.size() > cache_limit_) {
        cache_.erase(lru_.front());
        lru_.pop_front();
    }
}

FramePtr RandomAccessReader::frame(int n)
{
    asked_ = n;
    if (n < 0 || n >= format_.frames) {
        throw Failure("frame " + std::to_string(n) + " is outside the video (frames 0-" +
                      std::to_string(format_.frames - 1) + ")");
    }
    if (const auto hit = cache_.find(n); hit != cache_.end()) {
        counts_.cached++;
        lru_.splice(lru_.end(), lru_, hit->second.second);
        return ref_frame(hit->second.first.get());
    }
    if (!sequential_ && n >= static_cast<int>(shows_.size())) {
        throw Failure(path_ + ": frame " + std::to_string(n) +
                      " does not decode (the pictures end at " + std::to_string(shows_.size()) +
                      ")");
    }
    FramePtr found = sequential_ ? nullptr : picture(shows_[static_cast<size_t>(n)]);
    if (!found) {
        found = from_start(n);
    }
    remember(n, found);
    return found;
}

} // namespace tools
