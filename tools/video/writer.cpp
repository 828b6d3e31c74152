#include "tools/video/writer.h"

#include <algorithm>
#include <cstring>

#include "tools/common/failure.h"
#include "tools/common/text.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace tools {

// An input stream carried into the output: copied as it is, or decoded and encoded again.
struct VideoWriter::Carried {
    AVStream* in = nullptr;
    AVStream* out = nullptr;
    CodecPtr decoder, encoder;
    GraphPtr graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int64_t next_pts = AV_NOPTS_VALUE;
};

namespace {

bool is_rgb(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

bool offers(const AVPixelFormat* list, AVPixelFormat format)
{
    if (list == nullptr) {
        return true;
    }
    for (; *list != AV_PIX_FMT_NONE; list++) {
        if (*list == format) {
            return true;
        }
    }
    return false;
}

// The same layout as format with other subsampling and depth: yuv420p10le from yuv444p10le.
AVPixelFormat planar_like(AVPixelFormat format, int shift_x, int shift_y, int depth)
{
    const AVPixFmtDescriptor* want = av_pix_fmt_desc_get(format);
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr;
         d = av_pix_fmt_desc_next(d)) {
        if ((d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                         AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER |
                         AV_PIX_FMT_FLAG_ALPHA)) ||
            !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components != 3 ||
            d->log2_chroma_w != shift_x || d->log2_chroma_h != shift_y ||
            d->comp[0].depth != depth || d->comp[1].plane != 1 || d->comp[2].plane != 2 ||
            ((d->flags ^ (want ? want->flags : 0)) & AV_PIX_FMT_FLAG_BE) ||
            std::strncmp(d->name, "yuvj", 4) == 0) {
            continue;
        }
        return av_pix_fmt_desc_get_id(d);
    }
    return AV_PIX_FMT_NONE;
}

// Encoders whose lossy output players expect in 4:2:0.
bool players_expect_420(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_THEORA:
    case AV_CODEC_ID_H263:
        return true;
    default:
        return false;
    }
}

AVPixelFormat choose_pixel_format(const AVCodec* encoder, const AVOutputFormat* format,
                                  const PictureFormat& m, bool lossless, int width, int height,
                                  std::vector<std::string>& notes)
{
    const AVPixelFormat* list = encoder->pix_fmts;
    const int depth = m.rgb ? 8 : m.depth;
    AVPixelFormat chosen = AV_PIX_FMT_NONE;
    if (!lossless && players_expect_420(encoder->id)) {
        const bool odd = (width % 2) != 0 || (height % 2) != 0;
        const bool odd_needs_444 =
            odd && (encoder->id == AV_CODEC_ID_H264 || encoder->id == AV_CODEC_ID_HEVC);
        const int s = odd_needs_444 ? 0 : 1;
        for (int d : {depth, 8}) {
            const AVPixelFormat f = planar_like(AV_PIX_FMT_YUV420P, s, s, d);
            if (f != AV_PIX_FMT_NONE && offers(list, f)) {
                chosen = f;
                break;
            }
        }
        if (odd_needs_444 && chosen != AV_PIX_FMT_NONE) {
            notes.push_back("the frame size " + std::to_string(width) + "x" +
                            std::to_string(height) + " is odd, which " + encoder->name +
                            " takes only in 4:4:4: encoded so (some players cannot play 4:4:4)");
        }
    }
    if (chosen == AV_PIX_FMT_NONE && std::strcmp(format->name, "yuv4mpegpipe") == 0 && m.rgb) {
        chosen = AV_PIX_FMT_YUV444P;
    }
    if (chosen == AV_PIX_FMT_NONE) {
        chosen = offers(list, m.format)
                     ? m.format
                     : avcodec_find_best_pix_fmt_of_list(list, m.format, m.alpha, nullptr);
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(chosen);
    if (d == nullptr) {
        throw Failure(std::string("the encoder ") + encoder->name + " takes no usable pictures");
    }
    if (d->comp[0].depth < depth) {
        notes.push_back(std::to_string(depth) + "-bit pictures encoded at " +
                        std::to_string(d->comp[0].depth) + " bits: " + encoder->name +
                        " takes no deeper samples");
    }
    if (m.alpha && !(d->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        notes.push_back(std::string("the alpha channel is left out: ") + encoder->name +
                        " has no alpha");
    }
    return chosen;
}

int sws_colorspace(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

bool carries_codec(const AVOutputFormat* format, AVCodecID id, AVMediaType type)
{
    const int q = avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL);
    if (q == 1) {
        return true;
    }
    if (q == 0) {
        return false;
    }
    // The format cannot tell: a format without a default codec of that kind holds none.
    switch (type) {
    case AVMEDIA_TYPE_AUDIO:
        return format->audio_codec != AV_CODEC_ID_NONE;
    case AVMEDIA_TYPE_SUBTITLE:
        return format->subtitle_codec != AV_CODEC_ID_NONE;
    case AVMEDIA_TYPE_VIDEO:
        return std::strcmp(format->name, "yuv4mpegpipe") != 0 &&
               std::strcmp(format->name, "image2") != 0;
    default:
        return false;
    }
}

void copy_side_data(const AVStream* from, AVStream* to)
{
    for (int i = 0; i < from->nb_side_data; i++) {
        const AVPacketSideData& sd = from->side_data[i];
        uint8_t* data = av_stream_new_side_data(to, sd.type, sd.size);
        if (data != nullptr) {
            std::memcpy(data, sd.data, sd.size);
        }
    }
}

std::string stream_name(const AVStream* st)
{
    const char* type = av_get_media_type_string(st->codecpar->codec_type);
    return std::string(type ? type : "data") + " stream " + std::to_string(st->index) + " (" +
           avcodec_get_name(st->codecpar->codec_id) + ")";
}

} // namespace

OutputChoice choose_output(const std::string& name, bool lossless)
{
    OutputChoice choice;
    choice.format = av_guess_format(nullptr, name.c_str(), nullptr);
    if (choice.format == nullptr) {
        throw Failure("cannot write " + name + ": FFmpeg knows no output format for the name \"" +
                      lowercase_extension(name) + "\"");
    }
    if (lossless) {
        if (avformat_query_codec(choice.format, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) != 1) {
            throw Failure("cannot write " + name + " with --lossless: " + choice.format->name +
                          " files cannot hold FFV1 (use .mkv, .avi or .nut)");
        }
        choice.encoder = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    } else {
        const AVCodecID id =
            av_guess_codec(choice.format, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
        if (id == AV_CODEC_ID_NONE) {
            throw Failure("cannot write " + name + ": " + choice.format->name +
                          " files hold no video");
        }
        choice.encoder = avcodec_find_encoder(id);
    }
    if (choice.encoder == nullptr) {
        throw Failure("cannot write " + name + ": this FFmpeg has no encoder for it");
    }
    return choice;
}

VideoWriter::VideoWriter(const std::string& path, const std::string& name,
                         const OutputChoice& choice, const VideoFormat& format,
                         const PictureFormat& pictures, AVFormatContext* input, int video_stream,
                         int64_t input_start)
    : name_(name), pictures_(pictures), input_start_(input_start)
{
    quiet_ffmpeg_log();
    const std::string url = file_url(path);
    if (avformat_alloc_output_context2(&output_, choice.format, nullptr, url.c_str()) < 0) {
        throw Failure("cannot write " + name);
    }
    const bool lossless = choice.encoder->id == AV_CODEC_ID_FFV1;

    // The video encoder.
    encoder_.reset(avcodec_alloc_context3(choice.encoder));
    AVCodecContext* enc = encoder_.get();
    enc->width = format.width;
    enc->height = format.height;
    enc->sample_aspect_ratio = format.sample_aspect;
    enc->pix_fmt = choose_pixel_format(choice.encoder, choice.format, pictures, lossless,
                                       format.width, format.height, notes_);
    enc->time_base = format.time_base;
    enc->framerate = format.rate;
    enc->thread_count = 0;
    colorspace_ = format.colorspace;
    if (!is_rgb(enc->pix_fmt)) {
        if (pictures.rgb) { // converted as swscale does by default
            enc->colorspace = AVCOL_SPC_SMPTE170M;
            enc->color_range = AVCOL_RANGE_MPEG;
        } else {
            enc->colorspace = format.colorspace;
            enc->color_range = pictures.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
            enc->chroma_sample_location = format.chroma_location;
        }
        enc->color_primaries = format.primaries;
        enc->color_trc = format.transfer;
    } else {
        enc->colorspace = AVCOL_SPC_RGB;
        enc->color_range = AVCOL_RANGE_JPEG;
    }
    if (format.field_order == AV_FIELD_TT || format.field_order == AV_FIELD_BB ||
        format.field_order == AV_FIELD_TB || format.field_order == AV_FIELD_BT) {
        interlaced_ = true;
        top_first_ = format.field_order == AV_FIELD_TT || format.field_order == AV_FIELD_TB;
        enc->field_order = format.field_order;
        enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    if (choice.format->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int opened = avcodec_open2(enc, choice.encoder, nullptr); opened < 0) {
        throw Failure("cannot write " + name + ": the " + choice.encoder->name +
                      " encoder refuses the video (" + av_error(opened) + ")");
    }
    encoder_frames_ = std::make_unique<FramePool>(enc->pix_fmt, enc->width, enc->height);
    video_ = avformat_new_stream(output_, nullptr);
    avcodec_parameters_from_context(video_->codecpar, enc);
    video_->time_base = enc->time_base;
    video_->sample_aspect_ratio = enc->sample_aspect_ratio;
    video_->avg_frame_rate = format.rate;

    carried_.resize(input ? input->nb_streams : 0);
    if (input != nullptr) {
        const AVStream* source = input->streams[video_stream];
        copy_side_data(source, video_); // the display rotation, HDR metadata
        av_dict_copy(&video_->metadata, source->metadata, 0);
        av_dict_set(&video_->metadata, "encoder", nullptr, 0);
        video_->disposition = source->disposition;
        av_dict_copy(&output_->metadata, input->metadata, 0);

        for (unsigned i = 0; i < input->nb_streams; i++) {
            AVStream* in = input->streams[i];
            const AVMediaType type = in->codecpar->codec_type;
            if (static_cast<int>(i) == video_stream) {
                continue;
            }
            auto carried = std::make_unique<Carried>();
            carried->in = in;
            if (carries_codec(choice.format, in->codecpar->codec_id, type)) {
                AVStream* out = avformat_new_stream(output_, nullptr);
                avcodec_parameters_copy(out->codecpar, in->codecpar);
                unsigned tag = 0;
                if (choice.format->codec_tag != nullptr &&
                    av_codec_get_tag2(choice.format->codec_tag, in->codecpar->codec_id, &tag) &&
                    tag == in->codecpar->codec_tag) {
                    out->codecpar->codec_tag = tag;
                } else {
                    out->codecpar->codec_tag = 0;
                }
                out->time_base = in->time_base;
                out->disposition = in->disposition;
                out->avg_frame_rate = in->avg_frame_rate;
                out->r_frame_rate = in->r_frame_rate;
                out->sample_aspect_ratio = in->sample_aspect_ratio;
                av_dict_copy(&out->metadata, in->metadata, 0);
                copy_side_data(in, out);
                carried->out = out;
            } else if (type == AVMEDIA_TYPE_AUDIO &&
                       choice.format->audio_codec != AV_CODEC_ID_NONE) {
                // Decoded and encoded again in the format's own audio codec.
                const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
                const AVCodec* encoder = avcodec_find_encoder(choice.format->audio_codec);
                if (decoder == nullptr || encoder == nullptr) {
                    notes_.push_back(stream_name(in) + " is left out: " + choice.format->name +
                                     " files cannot hold it and it cannot be re-encoded");
                    continue;
                }
                carried->decoder.reset(avcodec_alloc_context3(decoder));
                avcodec_parameters_to_context(carried->decoder.get(), in->codecpar);
                carried->decoder->pkt_timebase = in->time_base;
                if (avcodec_open2(carried->decoder.get(), decoder, nullptr) < 0) {
                    notes_.push_back(stream_name(in) + " is left out: it does not decode");
                    continue;
                }
                const AVCodecContext* dec = carried->decoder.get();
                carried->encoder.reset(avcodec_alloc_context3(encoder));
                AVCodecContext* ae = carried->encoder.get();
                ae->sample_rate = dec->sample_rate;
                if (encoder->supported_samplerates != nullptr) {
                    int best = encoder->supported_samplerates[0];
                    for (const int* r = encoder->supported_samplerates; *r != 0; r++) {
                        if (std::abs(*r - dec->sample_rate) < std::abs(best - dec->sample_rate)) {
                            best = *r;
                        }
                    }
                    ae->sample_rate = best;
                }
                av_channel_layout_copy(&ae->ch_layout, &dec->ch_layout);
                if (ae->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                    av_channel_layout_default(&ae->ch_layout, dec->ch_layout.nb_channels);
                }
                ae->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : dec->sample_fmt;
                ae->time_base = {1, ae->sample_rate};
                if (choice.format->flags & AVFMT_GLOBALHEADER) {
                    ae->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
                }
                if (avcodec_open2(ae, encoder, nullptr) < 0) {
                    notes_.push_back(stream_name(in) + " is left out: " + encoder->name +
                                     " cannot encode it");
                    continue;
                }
                char layout[128] = {};
                av_channel_layout_describe(&ae->ch_layout, layout, sizeof layout);
                char in_layout[128] = {};
                av_channel_layout_describe(&dec->ch_layout, in_layout, sizeof in_layout);
                carried->graph.reset(avfilter_graph_alloc());
                const std::string source_args =
                    "time_base=" + std::to_string(in->time_base.num) + "/" +
                    std::to_string(in->time_base.den) +
                    ":sample_rate=" + std::to_string(dec->sample_rate) +
                    ":sample_fmt=" + av_get_sample_fmt_name(dec->sample_fmt) +
                    ":channel_layout=" + in_layout;
                const std::string format_args = std::string("sample_fmts=") +
                                                av_get_sample_fmt_name(ae->sample_fmt) +
                                                ":sample_rates=" + std::to_string(ae->sample_rate) +
                                                ":channel_layouts=" + layout;
                AVFilterContext* convert = nullptr;
                if (avfilter_graph_create_filter(&carried->source, avfilter_get_by_name("abuffer"),
                                                 "in", source_args.c_str(), nullptr,
                                                 carried->graph.get()) < 0 ||
                    avfilter_graph_create_filter(&convert, avfilter_get_by_name("aformat"),
                                                 "format", format_args.c_str(), nullptr,
                                                 carried->graph.get()) < 0 ||
                    avfilter_graph_create_filter(&carried->sink,
                                                 avfilter_get_by_name("abuffersink"), "out",
                                                 nullptr, nullptr, carried->graph.get()) < 0 ||
                    avfilter_link(carried->source, 0, convert, 0) < 0 ||
                    avfilter_link(convert, 0, carried->sink, 0) < 0 ||
                    avfilter_graph_config(carried->graph.get(), nullptr) < 0) {
                    notes_.push_back(stream_name(in) + " is left out: it cannot be converted");
                    continue;
                }
                if (ae->frame_size > 0 &&
                    !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
                    av_buffersink_set_frame_size(carried->sink, ae->frame_size);
                }
                AVStream* out = avformat_new_stream(output_, nullptr);
                avcodec_parameters_from_context(out->codecpar, ae);
                out->time_base = ae->time_base;
                out->disposition = in->disposition;
                av_dict_copy(&out->metadata, in->metadata, 0);
                carried->out = out;
                notes_.push_back(stream_name(in) + " is re-encoded as " + encoder->name + ": " +
                                 choice.format->name + " files cannot hold it as it is");
            } else {
                notes_.push_back(stream_name(in) + " is left out: " + choice.format->name +
                                 " files cannot hold it");
                continue;
            }
            carried_[i] = std::move(carried);
        }

        // Chapters.
        for (unsigned c = 0; c < input->nb_chapters; c++) {
            const AVChapter* from = input->chapters[c];
            auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            auto** grown = static_cast<AVChapter**>(
                av_realloc_array(output_->chapters, output_->nb_chapters + 1, sizeof(AVChapter*)));
            if (to == nullptr || grown == nullptr) {
                av_free(to);
                throw std::bad_alloc();
            }
            output_->chapters = grown;
            to->id = from->id;
            to->time_base = from->time_base;
            const int64_t shift = av_rescale_q(input_start, time_base_q, from->time_base);
            to->start = from->start - shift;
            to->end = from->end - shift;
            av_dict_copy(&to->metadata, from->metadata, 0);
            output_->chapters[output_->nb_chapters++] = to;
        }
    }

    if (!(choice.format->flags & AVFMT_NOFILE)) {
        if (const int opened = avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE); opened < 0) {
            throw Failure("cannot write " + name + ": " + av_error(opened));
        }
    }
    AVDictionary* options = nullptr;
    if (std::strcmp(choice.format->name, "image2") == 0 &&
        av_filename_number_test(url.c_str()) == 0) {
        av_dict_set(&options, "update", "1", 0); // one picture into the one file named
    }
    const int written = avformat_write_header(output_, &options);
    av_dict_free(&options);
    if (written < 0) {
        throw Failure("cannot write " + name + ": " + av_error(written) +
                      (last_ffmpeg_message().empty() ? "" : " (" + last_ffmpeg_message() + ")"));
    }
}

VideoWriter::~VideoWriter()
{
    if (output_ != nullptr) {
        if (!(output_->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&output_->pb);
        }
        avformat_free_context(output_);
    }
}

FramePtr VideoWriter::to_encoder(FramePtr picture) const
{
    const AVPixelFormat target = encoder_->pix_fmt;
    if (picture->format == target) {
        return picture;
    }
    thread_local SwsPtr scaler;
    thread_local const VideoWriter* owner = nullptr;
    const SwsContext* before = scaler.get();
    const auto from = static_cast<AVPixelFormat>(picture->format);
    SwsContext* c = cached_scaler(scaler, picture->width, picture->height, from, picture->width,
                                  picture->height, target, SWS_BICUBIC);
    if (c == nullptr) {
        throw Failure("cannot convert pictures for " + name_);
    }
    if (c != before || owner != this) {
        // The matrix and range of the pictures; RGB is full range and converted to BT.601.
        const bool from_rgb = is_rgb(from), to_rgb = is_rgb(target);
        const int* source =
            sws_getCoefficients(from_rgb ? SWS_CS_ITU601 : sws_colorspace(colorspace_));
        const int* dest = sws_getCoefficients(to_rgb ? SWS_CS_ITU601 : sws_colorspace(colorspace_));
        const int full = pictures_.full_range ? 1 : 0;
        sws_setColorspaceDetails(c, source, from_rgb ? 1 : full, dest,
                                 to_rgb ? 1 : (from_rgb ? 0 : full), 0, 1 << 16, 1 << 16);
        owner = this;
    }
    FramePtr out = encoder_frames_->get();
    sws_scale(c, picture->data, picture->linesize, 0, picture->height, out->data, out->linesize);
    return out;
}

void VideoWriter::mux(AVPacket* packet)
{
    const std::lock_guard<std::mutex> lock(mux_mutex_);
    if (const int written = av_interleaved_write_frame(output_, packet); written < 0) {
        throw Failure("cannot write " + name_ + ": " + av_error(written));
    }
}

void VideoWriter::drain_video(bool flush)
{
    if (flush) {
        avcodec_send_frame(encoder_.get(), nullptr);
    }
    PacketPtr packet = new_packet();
    for (;;) {
        const int got = avcodec_receive_packet(encoder_.get(), packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        if (got < 0) {
            throw Failure("cannot write " + name_ + ": the encoder failed (" + av_error(got) + ")");
        }
        av_packet_rescale_ts(packet.get(), encoder_->time_base, video_->time_base);
        packet->stream_index = video_->index;
        mux(packet.get());
    }
}

void VideoWriter::write_video(AVFrame* picture, int64_t pts)
{
    if (last_pts_ != AV_NOPTS_VALUE && pts <= last_pts_) {
        pts = last_pts_ + 1;
    }
    last_pts_ = pts;
    picture->pts = pts;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    picture->color_range = encoder_->color_range;
    picture->colorspace = encoder_->colorspace;
    picture->color_primaries = encoder_->color_primaries;
    picture->color_trc = encoder_->color_trc;
    picture->interlaced_frame = interlaced_ ? 1 : 0;
    picture->top_field_first = top_first_ ? 1 : 0;
    if (const int sent = avcodec_send_frame(encoder_.get(), picture); sent < 0) {
        throw Failure("cannot write " + name_ + ": the encoder refused a picture (" +
                      av_error(sent) + ")");
    }
    drain_video(false);
}

void VideoWriter::copy_packet(AVPacket* packet)
{
    if (packet->stream_index < 0 || packet->stream_index >= static_cast<int>(carried_.size()) ||
        !carried_[packet->stream_index]) {
        return;
    }
    Carried& c = *carried_[packet->stream_index];
    const int64_t shift = av_rescale_q(input_start_, time_base_q, c.in->time_base);
    if (packet->pts != AV_NOPTS_VALUE) {
        packet->pts -= shift;
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        packet->dts -= shift;
    }
    if (!c.encoder) {
        av_packet_rescale_ts(packet, c.in->time_base, c.out->time_base);
        packet->stream_index = c.out->index;
        packet->pos = -1;
        mux(packet);
        return;
    }
    // Decode, convert, encode.
    FramePtr frame = new_frame();
    PacketPtr out = new_packet();
    const bool flush = packet->data == nullptr && packet->size == 0;
    avcodec_send_packet(c.decoder.get(), flush ? nullptr : packet);
    for (;;) {
        const int got = avcodec_receive_frame(c.decoder.get(), frame.get());
        if (got == 0) {
            frame->pts = frame->best_effort_timestamp;
            const int added = av_buffersrc_add_frame(c.source, frame.get());
            av_frame_unref(frame.get());
            if (added < 0) {
                throw Failure("cannot write " + name_ + ": cannot convert the audio (" +
                              av_error(added) + ")");
            }
            continue;
        }
        if (got == AVERROR_EOF && av_buffersrc_add_frame(c.source, nullptr) < 0) {
            throw Failure("cannot write " + name_ + ": cannot convert the audio");
        }
        break;
    }
    for (;;) {
        const int pulled = av_buffersink_get_frame(c.sink, frame.get());
        if (pulled < 0) {
            break;
        }
        if (c.next_pts == AV_NOPTS_VALUE) {
            c.next_pts = frame->pts == AV_NOPTS_VALUE
                             ? 0
                             : av_rescale_q(frame->pts, av_buffersink_get_time_base(c.sink),
                                            c.encoder->time_base);
        }
        frame->pts = c.next_pts;
        c.next_pts += frame->nb_samples;
        avcodec_send_frame(c.encoder.get(), frame.get());
        av_frame_unref(frame.get());
        while (avcodec_receive_packet(c.encoder.get(), out.get()) == 0) {
            av_packet_rescale_ts(out.get(), c.encoder->time_base, c.out->time_base);
            out->stream_index = c.out->index;
            mux(out.get());
        }
    }
    if (flush) {
        avcodec_send_frame(c.encoder.get(), nullptr);
        while (avcodec_receive_packet(c.encoder.get(), out.get()) == 0) {
            av_packet_rescale_ts(out.get(), c.encoder->time_base, c.out->time_base);
            out->stream_index = c.out->index;
            mux(out.get());
        }
    }
}

void VideoWriter::finish()
{
    drain_video(true);
    for (size_t i = 0; i < carried_.size(); i++) {
        if (carried_[i] && carried_[i]->encoder) {
            PacketPtr end = new_packet();
            end->stream_index = static_cast<int>(i);
            copy_packet(end.get());
        }
    }
    if (const int done = av_write_trailer(output_); done < 0) {
        throw Failure("cannot write " + name_ + ": " + av_error(done));
    }
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        if (avio_closep(&output_->pb) < 0) {
            throw Failure("cannot write " + name_);
        }
    }
}

} // namespace tools
