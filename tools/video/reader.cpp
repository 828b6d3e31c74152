#include "tools/video/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/common/failure.h"
#include "tools/common/frame_runs.h"
#include "tools/video/input.h"

namespace tools {
namespace {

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
    return frame_runs_shown(frames, 20, [&](int first, int last) {
        return " (" + seconds(first * frame_time) + " to " + seconds((last + 1) * frame_time) + ")";
    });
}

std::string rate_text(AVRational rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", av_q2d(rate));
    return text;
}

} // namespace

VideoReader::VideoReader(const std::string& path, const ReadOptions& options,
                         bool keep_other_streams)
    : path_(path), options_(options), input_(open_input(path)), keep_other_(keep_other_streams)
{
    stream_index_ = pick_stream(input_.get(), options.stream, path, notes_);
    skip_other_streams();
    decoder_ = open_decoder(stream(), path, options.threads, &decoded_pools_);
    rate_ = numbering_rate(input_.get(), stream(), options, notes_);
    format_start_ = input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0;
    decode_first_picture();
    numbering_.emplace(timing());
    for (const int64_t d : early_damage_) {
        numbering_->mark_damage(d);
    }
    early_damage_.clear();
    add_picture(ref_frame(first_.get()), first_damaged_);
    describe();
}

void VideoReader::skip_other_streams()
{
    for (unsigned i = 0; i < input_->nb_streams; i++) {
        if (static_cast<int>(i) != stream_index_ && !keep_other_) {
            input_->streams[i]->discard = AVDISCARD_ALL;
        }
    }
}

void VideoReader::decode_first_picture()
{
    if (!decode_next(first_, first_damaged_)) {
        throw Failure("cannot read video " + path_ + ": no picture decodes" +
                      (read_error_.empty() ? "" : " (" + read_error_ + ")"));
    }
}

FrameNumbering::Timing VideoReader::timing() const
{
    FrameNumbering::Timing t;
    t.numbering = options_.numbering;
    t.time_base = stream()->time_base;
    t.rate = rate_;
    t.start = stream_start(stream()->start_time, first_->best_effort_timestamp);
    t.container_start = format_start_;
    t.frames = count_frames(t.start);
    return t;
}

// By time, the stream's duration at the rate; as decoded, the stream's frame count. The
// packets are counted when the container does not say.
int VideoReader::count_frames(int64_t start) const
{
    const AVStream* st = stream();
    if (options_.numbering == Numbering::time) {
        // The stream's own length: another stream (audio) may run longer than the video.
        // NUT's index states the largest timestamp, the last picture's start, as the file's
        // duration: its last picture would be cut off; its packets say where it ends.
        const bool container_says =
            alone_in_container(input_.get(), st) && std::strcmp(input_->iformat->name, "nut") != 0;
        const StreamLength length{st->time_base, start, stream_duration(st),
                                  container_says ? input_->duration : AV_NOPTS_VALUE,
                                  format_start_};
        if (const std::optional<int64_t> stated = stated_frames(length, rate_)) {
            return frame_count(*stated);
        }
        const PacketScan scan = scan_packets(path_, stream_index_);
        if (scan.end == AV_NOPTS_VALUE) {
            // No packet says when it is shown (a raw stream): each picture takes the frame after
            // the last one's (FrameNumbering::timestamp), so there are as many frames as pictures.
            return frame_count(scan.count);
        }
        return frame_count(frames_until(scan.end, length, rate_));
    }
    // MOV and MP4 count the packets an edit list cuts (a stream-copied cut) among their frames.
    const bool edit_lists = std::strstr(input_->iformat->name, "mov") != nullptr;
    return frame_count(st->nb_frames > 0 && !edit_lists ? st->nb_frames
                                                        : scan_packets(path_, stream_index_).count);
}

void VideoReader::describe()
{
    const AVFrame* first = first_.get();
    const AVStream* st = stream();
    format_.width = first->width;
    format_.height = first->height;
    format_.frames = numbering_->frames();
    format_.rate = rate_;
    format_.time_base = numbering_->output_time_base();
    format_.sample_aspect =
        av_guess_sample_aspect_ratio(input_.get(), stream(), const_cast<AVFrame*>(first));
    format_.colorspace = first->colorspace;
    format_.primaries = first->color_primaries;
    format_.transfer = first->color_trc;
    format_.chroma_location = first->chroma_location;
    format_.start = stream_start(st->start_time, first->best_effort_timestamp);
    format_.stream_time_base = st->time_base;
    format_.field_order = first->interlaced_frame
                              ? (first->top_field_first ? AV_FIELD_TT : AV_FIELD_BB)
                              : st->codecpar->field_order;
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

void VideoReader::mark_damage(int64_t timestamp)
{
    if (numbering_) {
        numbering_->mark_damage(timestamp);
    } else {
        early_damage_.push_back(timestamp);
    }
}

// The next decoded picture, as the decoder gives it, and whether the decoder says it is damaged;
// false at the end. An error the decoder returns is damage at the packet it belongs to.
bool VideoReader::decode_next(FramePtr& frame, bool& damaged)
{
    frame = new_frame();
    // Errors in a row that packets in flight can account for: one per frame thread, and more.
    const int failures_allowed = std::max(decoder_->thread_count, 1) + 16;
    int failures = 0;
    for (;;) {
        const int got = avcodec_receive_frame(decoder_.get(), frame.get());
        if (got == 0) {
            // On frame threads, FFmpeg's concealment (and the flags that say so) depends on
            // the threads' timing: there the damaged packets alone name the frames.
            const bool frame_threads =
                (decoder_->active_thread_type & FF_THREAD_FRAME) && decoder_->thread_count > 1;
            damaged = !frame_threads &&
                      (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT));
            mark_logged_damage(false);
            return true;
        }
        if (got != AVERROR_EOF && got != AVERROR(EAGAIN)) {
            mark_damage(decode_errors_.failed_packet(decoder_.get()));
            if (++failures <= failures_allowed && !flushed_) {
                continue;
            }
            if (failures > failures_allowed && read_error_.empty()) {
                read_error_ = "the decoder keeps failing (" + av_error(got) + ")";
            }
        }
        failures = 0;
        if (got != AVERROR(EAGAIN) || flushed_ || !send_next_packet()) {
            mark_logged_damage(true);
            return false;
        }
    }
}

// The packets whose decoding FFmpeg complained about, as damage at their timestamps; final once
// the decoder has stopped.
void VideoReader::mark_logged_damage(bool final)
{
    for (const int64_t timestamp : decode_errors_.take(decoder_.get(), final)) {
        mark_damage(timestamp);
    }
    if (final) {
        decoder_->opaque = nullptr;
    }
}

// Feeds the decoder the next packet of the video stream (or the end of the input), handing
// the other streams' packets on; false when the decoder cannot take the end.
bool VideoReader::send_next_packet()
{
    for (;;) {
        const int read = input_ended_ ? AVERROR_EOF : av_read_frame(input_.get(), packet_.get());
        if (read < 0) {
            if (read != AVERROR_EOF && read_error_.empty()) {
                read_error_ = av_error(read);
            }
            input_ended_ = true;
            flushed_ = true;
            decode_errors_.sending(decoder_.get(), AV_NOPTS_VALUE);
            const int sent = avcodec_send_packet(decoder_.get(), nullptr);
            return sent >= 0 || sent == AVERROR_EOF;
        }
        if (packet_->stream_index != stream_index_) {
            if (keep_other_) {
                pass_on(packet_.get());
            }
            av_packet_unref(packet_.get());
            continue;
        }
        const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
            mark_damage(ts); // the demuxer found it damaged
        }
        decode_errors_.sending(decoder_.get(), ts);
        if (const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
            sent < 0 && sent != AVERROR(EAGAIN)) {
            mark_damage(decode_errors_.failed_packet(decoder_.get()));
        }
        av_packet_unref(packet_.get());
        return true;
    }
}

// Hands a decoded picture to the numbering, its timestamp filled in when the decoder gave none.
void VideoReader::add_picture(FramePtr frame, bool damaged)
{
    frame->best_effort_timestamp = numbering_->timestamp(frame->best_effort_timestamp);
    if (damaged) {
        numbering_->mark_damage(frame->best_effort_timestamp);
    }
    numbering_->add(frame->best_effort_timestamp, frame->pkt_duration);
    pictures_.emplace_back(decoded_++, std::move(frame));
}

bool VideoReader::next(Picture& picture)
{
    for (;;) {
        if (const std::optional<FrameNumbering::Frame> f = numbering_->next()) {
            while (pictures_.front().first < f->picture) {
                pictures_.pop_front();
            }
            picture.n = f->n;
            picture.pts = f->pts;
            picture.frame = ref_frame(pictures_.front().second.get());
            return true;
        }
        if (!numbering_->wants_picture()) {
            return false;
        }
        FramePtr frame;
        bool damaged = false;
        if (decode_next(frame, damaged)) {
            add_picture(std::move(frame), damaged);
        } else {
            numbering_->end();
        }
        while (pictures_.size() > 1 && pictures_.front().first < numbering_->oldest_needed()) {
            pictures_.pop_front();
        }
    }
}

void VideoReader::drain()
{
    while (!input_ended_) {
        const int read = av_read_frame(input_.get(), packet_.get());
        if (read < 0) {
            input_ended_ = true;
            break;
        }
        if (packet_->stream_index != stream_index_ && keep_other_) {
            pass_on(packet_.get());
        }
        av_packet_unref(packet_.get());
    }
}

std::string VideoReader::damage_report() const
{
    const FrameNumbering::Findings found = numbering_->findings();
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (!found.damaged.empty()) {
        add("damaged video at frames " + runs(found.damaged, rate_) +
            ": rendered from what decodes, as ffmpeg plays it");
    }
    if (!found.before_first.empty()) {
        add("frames " + runs(found.before_first, rate_) +
            " come before the first picture that decodes and show it");
    }
    if (!found.after_last.empty()) {
        add("frames " + runs(found.after_last, rate_) +
            " come after the last picture and repeat it");
    }
    if (found.unshown > 0) {
        add(std::to_string(found.unshown) + " of its pictures fall between frames at " +
            rate_text(rate_) + " frames per second and are shown in no frame (as ffmpeg -r " +
            rate_text(rate_) + " drops them)");
    }
    if (found.goes_on) {
        add("its pictures go on after the " + std::to_string(format_.frames) +
            " frames its container states, and those after them are left out");
    }
    if (!read_error_.empty()) {
        add("reading stopped early: " + read_error_);
    }
    return text;
}

} // namespace tools
