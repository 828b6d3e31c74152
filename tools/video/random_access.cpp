#include "tools/video/random_access.h"

#include <algorithm>

#include "tools/common/failure.h"
#include "tools/video/reader.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tools {
namespace {

CodecPtr open_decoder(AVStream* st, const std::string& path)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) {
        throw Failure("cannot read video " + path + ": no decoder for its " +
                      avcodec_get_name(st->codecpar->codec_id) + " video");
    }
    CodecPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), st->codecpar);
    decoder->thread_count = 0;
    decoder->pkt_timebase = st->time_base;
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
        throw Failure("cannot read video " + path + ": " + av_error(opened));
    }
    return decoder;
}

} // namespace

RandomAccessReader::RandomAccessReader(const std::string& path, const ReadOptions& options,
                                       size_t cache_bytes)
    : path_(path), options_(options)
{
    {
        // The sequential reader decides everything the numbering rests on.
        VideoReader probe(path, options, false);
        summary_ = probe.summary();
        notes_ = probe.notes();
        first_ = ref_frame(probe.first_picture());
        const AVStream* st = probe.stream();
        time_base_ = st->time_base;
        start_ = st->start_time != AV_NOPTS_VALUE ? st->start_time
                                                  : probe.first_picture()->best_effort_timestamp;
    }
    rate_ = {summary_.rate_num, summary_.rate_den};
    options_.stream = summary_.stream;
    first_ts_ = first_->best_effort_timestamp;
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(first_->format),
                                               first_->width, first_->height, 1);
    cache_limit_ = std::max<size_t>(4, cache_bytes / static_cast<size_t>(std::max(bytes, 1)));
    build_index();
    restart();
}

RandomAccessReader::~RandomAccessReader() = default;

// Keyframes (for seeking) and, in decoded numbering, every picture's timestamp, from the
// packets alone. Whatever makes seeking doubtful turns it off.
void RandomAccessReader::build_index()
{
    InputPtr scan = open_input(path_);
    const int stream = summary_.stream;
    for (unsigned i = 0; i < scan->nb_streams; i++) {
        if (static_cast<int>(i) != stream) {
            scan->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    PacketPtr p = new_packet();
    bool timestamps = true;
    while (av_read_frame(scan.get(), p.get()) >= 0) {
        if (p->stream_index == stream && p->size > 0) {
            const int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (pts == AV_NOPTS_VALUE) {
                timestamps = false;
            } else {
                order_.push_back(pts);
                if (p->flags & AV_PKT_FLAG_KEY) {
                    // Sought by its own timestamp: demuxers index by presentation time or by
                    // decoding time, which is never later, so seeking backward from it lands
                    // on this keyframe either way.
                    keyframes_.push_back(Keyframe{pts});
                }
            }
        }
        av_packet_unref(p.get());
    }
    bool rising = true;
    for (size_t i = 1; i < keyframes_.size(); i++) {
        rising = rising && keyframes_[i].pts > keyframes_[i - 1].pts;
    }
    std::sort(order_.begin(), order_.end());
    const bool distinct = std::adjacent_find(order_.begin(), order_.end()) == order_.end();
    sequential_ = !timestamps || keyframes_.empty() || !rising;
    if (options_.numbering == Numbering::decoded) {
        // Fewer pictures than the container counts: the last frames do not exist, as for
        // VideoReader.
        sequential_ =
            sequential_ || !distinct || static_cast<int64_t>(order_.size()) > summary_.frames;
    } else {
        order_.clear();
    }
}

int64_t RandomAccessReader::slot_of(int64_t ts) const
{
    return av_rescale_q_rnd(ts - start_, time_base_, av_inv_q(rate_),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// The input opened again at its start, as VideoReader reads it.
void RandomAccessReader::restart()
{
    input_ = open_input(path_);
    for (unsigned i = 0; i < input_->nb_streams; i++) {
        if (static_cast<int>(i) != summary_.stream) {
            input_->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    decoder_ = open_decoder(input_->streams[summary_.stream], path_);
    flushed_ = false;
    drop_until_key_ = false;
    positioned_ = false;
    current_.reset();
    pending_.reset();
    ended_ = false;
    last_slot_ = INT64_MIN;
}

bool RandomAccessReader::seek_to(size_t keyframe)
{
    avcodec_flush_buffers(decoder_.get());
    flushed_ = false;
    ended_ = false;
    current_.reset();
    pending_.reset();
    positioned_ = false;
    last_slot_ = INT64_MIN;
    if (av_seek_frame(input_.get(), summary_.stream, keyframes_[keyframe].pts,
                      AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    drop_until_key_ = true; // decoding starts on a keyframe, wherever the demuxer landed
    return true;
}

// The next picture out of the decoder; null at the end. A picture without a timestamp makes
// the numbering depend on the pictures before it: seeking is given up.
FramePtr RandomAccessReader::decode_picture()
{
    FramePtr frame = new_frame();
    for (;;) {
        const int got = avcodec_receive_frame(decoder_.get(), frame.get());
        if (got == 0) {
            if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
                sequential_ = true;
            }
            return frame;
        }
        if (got == AVERROR_EOF || flushed_) {
            return nullptr;
        }
        if (got != AVERROR(EAGAIN)) {
            continue; // a damaged picture: the decoder goes on, as VideoReader's does
        }
        if (av_read_frame(input_.get(), packet_.get()) < 0) {
            avcodec_send_packet(decoder_.get(), nullptr);
            flushed_ = true;
            continue;
        }
        if (packet_->stream_index == summary_.stream &&
            !(drop_until_key_ && !(packet_->flags & AV_PKT_FLAG_KEY))) {
            drop_until_key_ = false;
            avcodec_send_packet(decoder_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
    }
}

// Time numbering: moves current_ on to the last picture whose slot is at or before n. False
// when the slots go back (seeking is given up).
bool RandomAccessReader::forward_to_slot(int n)
{
    while (pending_ && slot_of(pending_ts_) <= n) {
        current_ = std::move(pending_);
        current_ts_ = pending_ts_;
        pending_ = decode_picture();
        if (pending_) {
            pending_ts_ = pending_->best_effort_timestamp;
            if (slot_of(pending_ts_) < slot_of(current_ts_)) {
                sequential_ = true;
            }
        }
        if (sequential_) {
            return false;
        }
    }
    return true;
}

FramePtr RandomAccessReader::by_time(int n)
{
    // Going on from where the decoder stands, when no keyframe lies between.
    if (positioned_ && current_ && slot_of(current_ts_) <= n) {
        const auto later = std::find_if(keyframes_.begin(), keyframes_.end(),
                                        [&](const Keyframe& k) { return k.pts > current_ts_; });
        if (later == keyframes_.end() || slot_of(later->pts) > n) {
            counts_.continued++;
            if (!forward_to_slot(n)) {
                return from_start(n);
            }
            return ref_frame(current_.get());
        }
    }
    // The last keyframe at or before n; an earlier one when the demuxer lands after n.
    auto after = std::find_if(keyframes_.begin(), keyframes_.end(),
                              [&](const Keyframe& k) { return slot_of(k.pts) > n; });
    for (ptrdiff_t k = (after - keyframes_.begin()) - 1;; k--) {
        if (k < 0) {
            counts_.from_start++;
            restart();
        } else {
            counts_.seeks++;
            if (!seek_to(static_cast<size_t>(k))) {
                sequential_ = true;
                return from_start(n);
            }
        }
        pending_ = decode_picture();
        if (!pending_) {
            if (k < 0) {
                throw Failure("cannot read video " + path_ + ": no picture decodes");
            }
            continue;
        }
        pending_ts_ = pending_->best_effort_timestamp;
        if (sequential_) {
            return from_start(n);
        }
        if (k >= 0 && slot_of(pending_ts_) > n) {
            continue;
        }
        positioned_ = true;
        if (!forward_to_slot(n)) {
            return from_start(n);
        }
        if (!current_) { // before the first picture's slot: it stands in
            return ref_frame(pending_.get());
        }
        return ref_frame(current_.get());
    }
}

// Decoded numbering: decodes on while each picture is the next one of the index, up to the
// one with the target's timestamp; null when they differ (seeking is then given up).
// Pictures before skip_below lead the keyframe decoding started from and are numbered before
// it.
FramePtr RandomAccessReader::decode_to(ptrdiff_t expect, int64_t target, int64_t skip_below)
{
    positioned_ = false;
    while (expect < static_cast<ptrdiff_t>(order_.size())) {
        FramePtr p = decode_picture();
        if (!p || sequential_) {
            break;
        }
        const int64_t ts = p->best_effort_timestamp;
        if (ts < skip_below) {
            continue;
        }
        if (ts != order_[static_cast<size_t>(expect)]) {
            break; // pictures missing or out of order: the count cannot be trusted here
        }
        current_ = std::move(p);
        current_ts_ = ts;
        positioned_ = true;
        if (ts == target) {
            return ref_frame(current_.get());
        }
        expect++;
    }
    sequential_ = true;
    return nullptr;
}

FramePtr RandomAccessReader::by_order(int n)
{
    if (n >= static_cast<int>(order_.size())) {
        throw Failure(path_ + ": frame " + std::to_string(n) +
                      " does not decode (the pictures end at " + std::to_string(order_.size()) +
                      ")");
    }
    const int64_t target = order_[static_cast<size_t>(n)];
    const auto index_of = [&](int64_t ts) {
        return std::lower_bound(order_.begin(), order_.end(), ts) - order_.begin();
    };
    const auto after = std::find_if(keyframes_.begin(), keyframes_.end(),
                                    [&](const Keyframe& k) { return k.pts > target; });
    const ptrdiff_t k = (after - keyframes_.begin()) - 1;
    FramePtr picture;
    if (positioned_ && current_ts_ < target &&
        (k < 0 || keyframes_[static_cast<size_t>(k)].pts <= current_ts_)) {
        counts_.continued++;
        picture = decode_to(index_of(current_ts_) + 1, target, INT64_MIN);
    } else if (k < 0) {
        counts_.from_start++;
        restart();
        picture = decode_to(0, target, INT64_MIN);
    } else {
        counts_.seeks++;
        const Keyframe& key = keyframes_[static_cast<size_t>(k)];
        if (seek_to(static_cast<size_t>(k))) {
            picture = decode_to(index_of(key.pts), target, key.pts);
        }
    }
    return picture ? std::move(picture) : from_start(n);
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
    if (n < 0 || n >= summary_.frames) {
        throw Failure("frame " + std::to_string(n) + " is outside the video (frames 0-" +
                      std::to_string(summary_.frames - 1) + ")");
    }
    if (const auto hit = cache_.find(n); hit != cache_.end()) {
        counts_.cached++;
        lru_.splice(lru_.end(), lru_, hit->second.second);
        return ref_frame(hit->second.first.get());
    }
    FramePtr picture;
    if (sequential_) {
        picture = from_start(n);
    } else if (options_.numbering == Numbering::time) {
        picture = by_time(n);
    } else {
        picture = by_order(n);
    }
    remember(n, picture);
    return picture;
}

} // namespace tools
