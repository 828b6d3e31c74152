#include "tools/video/reader.h"

#include <algorithm>
#include <cstdio>

#include "region/region.h"
#include "tools/common/failure.h"
#include "tools/common/frame_runs.h"

extern "C" {
#include <libavutil/parseutils.h>
#include <libswscale/swscale.h>
}

namespace tools {
namespace {

// The video stream ffmpeg picks: the largest picture, a default stream first, cover art last.
int pick_stream(AVFormatContext* input, int requested, const std::string& path,
                std::vector<std::string>& notes)
{
    if (requested >= 0) {
        if (requested >= static_cast<int>(input->nb_streams)) {
            throw Failure(path + " has no stream " + std::to_string(requested) + " (it has " +
                          std::to_string(input->nb_streams) + ")");
        }
        const AVCodecParameters* p = input->streams[requested]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO) {
            const char* type = av_get_media_type_string(p->codec_type);
            throw Failure("stream " + std::to_string(requested) + " of " + path +
                          " is not video (it is " + (type ? type : "unknown") + ")");
        }
        return requested;
    }
    int best = -1, videos = 0;
    long long best_score = -1;
    for (unsigned i = 0; i < input->nb_streams; i++) {
        const AVStream* st = input->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            continue;
        }
        long long score = static_cast<long long>(st->codecpar->width) * st->codecpar->height +
                          5000000LL * ((st->disposition & AV_DISPOSITION_DEFAULT) != 0);
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            score = 1;
        } else {
            videos++;
        }
        if (score > best_score) {
            best_score = score;
            best = static_cast<int>(i);
        }
    }
    if (best < 0) {
        throw Failure(path + " has no video stream");
    }
    if (videos > 1) {
        const AVCodecParameters* p = input->streams[best]->codecpar;
        notes.push_back("using video stream " + std::to_string(best) + " (" +
                        std::to_string(p->width) + "x" + std::to_string(p->height) + ") of " +
                        std::to_string(videos) + "; --stream N chooses another");
    }
    return best;
}

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

// "3-7 (0.10 s to 0.27 s), 12 (...)": frame numbers as runs with their times.
std::string runs(const std::vector<int>& frames, AVRational rate)
{
    const double frame_time = av_q2d(av_inv_q(rate));
    return frame_runs(frames, [&](int first, int last) {
        return " (" + seconds(first * frame_time) + " to " + seconds((last + 1) * frame_time) + ")";
    });
}

} // namespace

VideoReader::VideoReader(const std::string& path, const ReadOptions& options,
                         bool keep_other_streams)
    : path_(path), options_(options), input_(open_input(path)), keep_other_(keep_other_streams)
{
    AVFormatContext* in = input_.get();
    summary_.stream = pick_stream(in, options.stream, path, notes_);
    AVStream* st = stream();
    for (unsigned i = 0; i < in->nb_streams; i++) {
        if (static_cast<int>(i) != summary_.stream && !keep_other_) {
            in->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) {
        throw Failure("cannot read video " + path + ": no decoder for its " +
                      avcodec_get_name(st->codecpar->codec_id) + " video");
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder_.get(), st->codecpar);
    decoder_->thread_count = 0;
    decoder_->pkt_timebase = st->time_base;
    if (const int opened = avcodec_open2(decoder_.get(), codec, nullptr); opened < 0) {
        throw Failure("cannot read video " + path + ": " + av_error(opened));
    }

    if (options.rate_num > 0 && options.rate_den > 0) {
        rate_ = {options.rate_num, options.rate_den};
    } else {
        rate_ = av_guess_frame_rate(in, st, nullptr);
        if (rate_.num <= 0 || rate_.den <= 0 || av_q2d(rate_) > 1000) {
            rate_ = {25, 1};
            notes_.push_back("the video states no frame rate: numbered at 25 frames per second "
                             "(--rate R sets another)");
        }
    }
    av_reduce(&rate_.num, &rate_.den, rate_.num, rate_.den, INT32_MAX);
    summary_.rate_num = rate_.num;
    summary_.rate_den = rate_.den;
    format_start_ = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    start_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;

    if (!decode_next(first_)) {
        throw Failure("cannot read video " + path + ": no picture decodes" +
                      (read_error_.empty() ? "" : " (" + read_error_ + ")"));
    }
    summary_.width = first_->width;
    summary_.height = first_->height;
    if (st->start_time == AV_NOPTS_VALUE) {
        start_ = timestamp_of(first_.get());
    }

    // The number of frames: by time, the stream's duration at the rate; as decoded, the
    // stream's frame count, or its packets counted when the container does not say.
    if (options.numbering == Numbering::time) {
        int64_t duration = AV_NOPTS_VALUE;
        if (st->duration > 0) {
            duration = av_rescale_q(st->duration, st->time_base, av_inv_q(rate_));
        } else if (in->duration > 0) {
            const int64_t from_start =
                in->duration - (av_rescale_q(start_, st->time_base, time_base_q) - format_start_);
            duration = av_rescale_q(from_start, time_base_q, av_inv_q(rate_));
        }
        if (duration == AV_NOPTS_VALUE || duration <= 0) {
            // Count by the packets' timestamps.
            InputPtr scan = open_input(path);
            PacketPtr p = new_packet();
            int64_t end = AV_NOPTS_VALUE;
            AVStream* s = scan->streams[summary_.stream];
            while (av_read_frame(scan.get(), p.get()) >= 0) {
                if (p->stream_index == summary_.stream && p->pts != AV_NOPTS_VALUE) {
                    end = std::max(end, p->pts + std::max<int64_t>(p->duration, 0));
                }
                av_packet_unref(p.get());
            }
            duration = end == AV_NOPTS_VALUE
                           ? 1
                           : av_rescale_q(end - start_, s->time_base, av_inv_q(rate_));
        }
        summary_.frames = static_cast<int>(std::clamp<int64_t>(duration, 1, INT32_MAX));
        pending_ = std::move(first_);
        first_ = ref_frame(pending_.get());
        pending_slot_ = slot_of(pending_.get());
    } else {
        int64_t count = st->nb_frames;
        if (count <= 0) {
            InputPtr scan = open_input(path);
            PacketPtr p = new_packet();
            count = 0;
            while (av_read_frame(scan.get(), p.get()) >= 0) {
                count += p->stream_index == summary_.stream && p->size > 0;
                av_packet_unref(p.get());
            }
        }
        summary_.frames = static_cast<int>(std::clamp<int64_t>(count, 1, INT32_MAX));
        pending_ = ref_frame(first_.get());
    }
}

void VideoReader::set_packet_sink(std::function<void(AVPacket*)> sink)
{
    sink_ = std::move(sink);
    for (PacketPtr& p : held_) {
        sink_(p.get());
    }
    held_.clear();
}

void VideoReader::pass_on(AVPacket* packet)
{
    if (sink_) {
        sink_(packet);
    } else {
        PacketPtr copy = new_packet();
        av_packet_move_ref(copy.get(), packet);
        held_.push_back(std::move(copy));
    }
}

AVRational VideoReader::time_base() const
{
    return options_.numbering == Numbering::time ? av_inv_q(rate_) : stream()->time_base;
}

int64_t VideoReader::timestamp_of(const AVFrame* frame)
{
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) {
        ts = last_ts_ == AV_NOPTS_VALUE
                 ? start_
                 : last_ts_ +
                       std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate_), stream()->time_base));
    }
    return ts;
}

int64_t VideoReader::slot_of(const AVFrame* frame) const
{
    return av_rescale_q_rnd(frame->best_effort_timestamp - start_, stream()->time_base,
                            av_inv_q(rate_),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

void VideoReader::mark_damage(int64_t ts)
{
    if (options_.numbering == Numbering::time) {
        const int64_t slot =
            av_rescale_q_rnd(ts - start_, stream()->time_base, av_inv_q(rate_), AV_ROUND_NEAR_INF);
        damaged_.push_back(std::clamp<int64_t>(slot, 0, std::max(0, summary_.frames - 1)));
    } else {
        damaged_.push_back(next_n_);
    }
}

// The next decoded picture, with best_effort_timestamp always set; false at the end.
bool VideoReader::decode_next(FramePtr& frame)
{
    frame = new_frame();
    for (;;) {
        const int errors_before = ffmpeg_error_count();
        const int got = avcodec_receive_frame(decoder_.get(), frame.get());
        if (got == 0) {
            frame->best_effort_timestamp = timestamp_of(frame.get());
            last_ts_ = frame->best_effort_timestamp;
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) ||
                ffmpeg_error_count() != errors_before) {
                mark_damage(frame->best_effort_timestamp);
            }
            return true;
        }
        if (got == AVERROR_EOF) {
            return false;
        }
        if (got != AVERROR(EAGAIN)) {
            mark_damage(last_ts_ == AV_NOPTS_VALUE ? start_ : last_ts_);
            if (flushed_) {
                return false;
            }
            continue;
        }
        if (flushed_) {
            return false;
        }
        const int read = input_ended_ ? AVERROR_EOF : av_read_frame(input_.get(), packet_.get());
        if (read < 0) {
            if (read != AVERROR_EOF && read_error_.empty()) {
                read_error_ = av_error(read);
            }
            input_ended_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            flushed_ = true;
            continue;
        }
        if (packet_->stream_index != summary_.stream) {
            if (keep_other_) {
                pass_on(packet_.get());
            }
            av_packet_unref(packet_.get());
            continue;
        }
        const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        const int errors = ffmpeg_error_count();
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        if ((sent < 0 && sent != AVERROR(EAGAIN)) || (packet_->flags & AV_PKT_FLAG_CORRUPT) ||
            ffmpeg_error_count() != errors) {
            mark_damage(ts != AV_NOPTS_VALUE ? ts
                                             : (last_ts_ == AV_NOPTS_VALUE ? start_ : last_ts_));
        }
        av_packet_unref(packet_.get());
    }
}

bool VideoReader::next(Picture& picture)
{
    if (ended_) {
        return false;
    }
    if (options_.numbering == Numbering::decoded) {
        FramePtr frame = std::move(pending_);
        if (!frame && !decode_next(frame)) {
            ended_ = true;
            return false;
        }
        picture.n = next_n_++;
        picture.pts = frame->best_effort_timestamp -
                      av_rescale_q(format_start_, time_base_q, stream()->time_base);
        picture.frame = std::move(frame);
        return true;
    }

    if (next_n_ >= summary_.frames) {
        ended_ = true;
        return false;
    }
    const int n = next_n_++;
    // The last picture whose slot is at or before n is on screen.
    while (pending_ && pending_slot_ <= n) {
        current_ = std::move(pending_);
        last_decoded_slot_ = slot_of(current_.get());
        if (decode_next(pending_)) {
            pending_slot_ = slot_of(pending_.get());
        } else {
            pending_.reset();
        }
    }
    if (!current_) { // before the first picture that decodes: it stands in
        before_first_.push_back(n);
        picture.frame = ref_frame(pending_.get());
    } else {
        if (!pending_ && n > last_decoded_slot_ + std::max<int64_t>(2, av_q2d(rate_) / 2)) {
            after_last_.push_back(n); // the pictures end before the stated duration
        }
        picture.frame = ref_frame(current_.get());
    }
    picture.n = n;
    picture.pts =
        n + av_rescale_q_rnd(av_rescale_q(start_, stream()->time_base, time_base_q) - format_start_,
                             time_base_q, av_inv_q(rate_), AV_ROUND_NEAR_INF);
    return true;
}

void VideoReader::drain()
{
    while (!input_ended_) {
        const int read = av_read_frame(input_.get(), packet_.get());
        if (read < 0) {
            input_ended_ = true;
            break;
        }
        if (packet_->stream_index != summary_.stream && keep_other_) {
            pass_on(packet_.get());
        }
        av_packet_unref(packet_.get());
    }
}

std::string VideoReader::damage_report() const
{
    std::string text;
    if (!damaged_.empty()) {
        text += "damaged video at frames " + runs(damaged_, rate_) +
                ": rendered from what decodes, as ffmpeg plays it";
    }
    if (!before_first_.empty()) {
        text += std::string(text.empty() ? "" : "; ") + "frames " + runs(before_first_, rate_) +
                " come before the first picture that decodes and show it";
    }
    if (!after_last_.empty()) {
        text += std::string(text.empty() ? "" : "; ") + "frames " + runs(after_last_, rate_) +
                " come after the last picture and repeat it";
    }
    if (!read_error_.empty()) {
        text += std::string(text.empty() ? "" : "; ") + "reading stopped early: " + read_error_;
    }
    return text;
}

} // namespace tools
