/*
 * Sets up and drives one video encoder writing to the muxer, and checks the encoder settings given
 * by the user. The VideoEncoder constructor rejects sizes H.263 cannot code and picks a pixel
 * format. It then opens the encoder once at the video's time base, or, for encoders with a fixed
 * list of rates, at each listed rate from nearest to farthest until one opens, and adds a matching
 * output stream. write() brings each picture's pts into the encoder's time base; at a fixed rate
 * it repeats the previous picture to fill gaps and drops pictures that land on a tick already
 * used. finish() fills up to the last picture's end and flushes. apply_encoder_settings checks
 * --encoder, crf and preset before any work by opening the encoder on a small test picture.
 */
#include "tools/video/video_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/common/failure.h"
#include "tools/video/encoder_format.h"

namespace tools {
namespace {

// The time base the encoder takes for pictures timed in format.time_base: their own, or for
// MPEG-4, which takes no time base finer than 1/65535, one frame of the rate brought within
// that (as ffmpeg does).
AVRational encoder_time_base(const AVCodec* encoder, const VideoFormat& format,
                             std::vector<std::string>& notes)
{
    // Example: MPEG-4 with time base 1/90000 and rate 30000/1001 keeps that rate and gets time
    // base 1001/30000, one tick per frame.
    constexpr int mpeg4_limit = 65535;
    if (encoder->id != AV_CODEC_ID_MPEG4 || format.time_base.den <= mpeg4_limit) {
        return format.time_base;
    }
    AVRational rate = format.rate;
    // With a limit, av_reduce keeps numerator and denominator within 65535, approximating the rate
    // when it must.
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, mpeg4_limit);
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", av_q2d(rate));
    notes.push_back(std::string("timestamps are counted at ") + text +
                    " frames per second: " + encoder->name + " takes no finer time base");
    return av_inv_q(rate);
}

// The rates to open an encoder that takes only a list of rates (MPEG-1/2) at, nearest to the
// video's first as ffmpeg picks it (av_find_nearest_q_idx); nothing for the others. Some
// listed rates are refused but for unofficial streams: the next nearest is tried then.
std::vector<AVRational> listed_rates(const AVCodec* encoder, AVRational rate)
{
    std::vector<AVRational> rates;
    // The list is ended by a zero rate; encoders with no list give an empty result, and the
    // constructor then opens once.
    for (const AVRational* r = encoder->supported_framerates; r != nullptr && r->num != 0; r++) {
        rates.push_back(*r);
    }
    // av_nearer_q is positive when a is nearer the rate than b, so the nearest comes first: for 25
    // and a list 24, 25, 30 the order is 25, 24, 30; ties keep list order.
    std::stable_sort(rates.begin(), rates.end(),
                     [&](AVRational a, AVRational b) { return av_nearer_q(rate, a, b) > 0; });
    return rates;
}

// Failure, before the work, for a picture size the encoder takes in no case: H.263 codes five
// sizes only (H.263+, which FFmpeg names h263p, takes any).
void check_size(const std::string& name, const OutputChoice& choice, const VideoFormat& format)
{
    if (choice.encoder->id != AV_CODEC_ID_H263) {
        return;
    }
    // Only exact matches pass; e.g. 320x240 fails before any encoding starts.
    constexpr int sizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    for (const auto& [w, h] : sizes) {
        if (format.width == w && format.height == h) {
            return;
        }
    }
    throw Failure("cannot write " + name + ": " + std::string(choice.encoder->name) +
                  " takes only the picture sizes 128x96, 176x144, 352x288, 704x576 and "
                  "1408x1152, and the video is " +
                  std::to_string(format.width) + "x" + std::to_string(format.height) + " (" +
                  choice.format->name + " files also hold H.264 and MPEG-4: --encoder libx264)");
}

std::string rate_text(AVRational rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", av_q2d(rate));
    return text;
}

} // namespace

VideoEncoder::VideoEncoder(Muxer& muxer, const OutputChoice& choice, const VideoFormat& format,
                           const PictureFormat& pictures, std::vector<std::string>& notes)
    : muxer_(muxer), pictures_(pictures), colorspace_(format.colorspace),
      time_base_(format.time_base), rate_(format.rate)
{
    check_size(muxer.name(), choice, format);
    // Only FFV1 counts as lossless when the pixel format is chosen.
    const bool lossless = choice.encoder->id == AV_CODEC_ID_FFV1;
    const AVPixelFormat pix_fmt = choose_pixel_format(choice.encoder, choice.format, pictures,
                                                      lossless, format.width, format.height, notes);
    const std::vector<AVRational> rates = listed_rates(choice.encoder, format.rate);
    int opened = AVERROR(EINVAL);
    if (rates.empty()) {
        const AVRational time_base = encoder_time_base(choice.encoder, format, notes);
        // When MPEG-4's time base was coarsened, the rate becomes one frame per tick of it.
        const AVRational rate =
            av_cmp_q(time_base, format.time_base) == 0 ? format.rate : av_inv_q(time_base);
        opened = open(choice, format, pix_fmt, time_base, rate, notes);
    }
    for (const AVRational rate : rates) {
        // One picture a tick: these encoders time frames by the time base alone.
        std::vector<std::string> tried;
        opened = open(choice, format, pix_fmt, av_inv_q(rate), rate, tried);
        if (opened >= 0) {
            notes.insert(notes.end(), tried.begin(), tried.end());
            // Marks the encoder as timing frames by ticks alone, which makes write() fill gaps and
            // drop repeated ticks.
            one_rate_ = true;
            if (av_cmp_q(rate, format.rate) != 0) {
                notes.push_back(std::string(choice.encoder->name) + " takes no rate of " +
                                rate_text(format.rate) + " frames per second: encoded at " +
                                rate_text(rate) +
                                ", the nearest it takes (as ffmpeg does), each picture shown "
                                "until the next one's time");
            }
            break;
        }
    }
    if (opened < 0) {
        throw Failure("cannot write " + muxer.name() + ": the " + choice.encoder->name +
                      " encoder refuses the video (" + av_error(opened) + ")");
    }
    // Pictures converted by to_encoder are drawn from this pool, in the encoder's format and size.
    frames_ = std::make_unique<FramePool>(encoder_->pix_fmt, encoder_->width, encoder_->height);
    add_stream(format);
}

int VideoEncoder::open(const OutputChoice& choice, const VideoFormat& format, AVPixelFormat pix_fmt,
                       AVRational time_base, AVRational rate, std::vector<std::string>& notes)
{
    // reset frees the context of an earlier failed attempt before this one.
    encoder_.reset(avcodec_alloc_context3(choice.encoder));
    if (!encoder_) {
        throw std::bad_alloc();
    }
    AVCodecContext* enc = encoder_.get();
    enc->width = format.width;
    enc->height = format.height;
    enc->sample_aspect_ratio = format.sample_aspect;
    enc->pix_fmt = pix_fmt;
    enc->time_base = time_base;
    enc->framerate = rate;
    // A thread count of 0 lets FFmpeg choose how many threads to use.
    enc->thread_count = 0;
    // set_colour reads enc->pix_fmt, so it must follow the assignment above; both settings must
    // come before avcodec_open2.
    set_colour(format);
    set_fields(format.field_order, notes);
    if (choice.format->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    for (const auto& [name, value] : choice.encoder_options) {
        av_dict_set(&options, name.c_str(), value.c_str(), 0);
    }
    const int opened = avcodec_open2(enc, choice.encoder, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary; the first one left is
    // reported, but only when the encoder opened, otherwise the error code is returned so the next
    // rate can be tried.
    const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unused_name = unused != nullptr ? unused->key : "";
    av_dict_free(&options);
    if (opened >= 0 && !unused_name.empty()) {
        throw Failure("cannot write " + muxer_.name() + ": the " + choice.encoder->name +
                      " encoder has no option " + unused_name);
    }
    return opened;
}

// The tags of the pictures' colours: RGB pictures encoded as YCbCr are converted as swscale
// does by default (BT.601, video range).
void VideoEncoder::set_colour(const VideoFormat& format)
{
    AVCodecContext* enc = encoder_.get();
    // RGB encoder formats are tagged RGB and full range, and return before primaries and transfer
    // are set.
    if (is_rgb(enc->pix_fmt)) {
        enc->colorspace = AVCOL_SPC_RGB;
        enc->color_range = AVCOL_RANGE_JPEG;
        return;
    }
    // RGB pictures going to a YCbCr encoder are converted by to_encoder with the BT.601 matrix
    // into video range, so the tags say so.
    if (pictures_.rgb) {
        enc->colorspace = AVCOL_SPC_SMPTE170M;
        enc->color_range = AVCOL_RANGE_MPEG;
    } else {
        enc->colorspace = format.colorspace;
        enc->color_range = pictures_.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        enc->chroma_sample_location = format.chroma_location;
    }
    if (is_full_range_format(enc->pix_fmt)) {
        enc->color_range = AVCOL_RANGE_JPEG; // MJPEG's samples, from either range
    }
    enc->color_primaries = format.primaries;
    enc->color_trc = format.transfer;
}

void VideoEncoder::set_fields(AVFieldOrder order, std::vector<std::string>& notes)
{
    interlaced_ = false;
    // Progressive and unknown field orders leave the encoder progressive.
    if (order != AV_FIELD_TT && order != AV_FIELD_BB && order != AV_FIELD_TB &&
        order != AV_FIELD_BT) {
        return;
    }
    if (encoder_->codec_id == AV_CODEC_ID_MPEG1VIDEO) {
        notes.push_back("the video is interlaced, which mpeg1video cannot code: each picture "
                        "(both fields) is encoded as one progressive picture, as ffmpeg does");
        return;
    }
    interlaced_ = true;
    // TT and TB both have the top field coded first.
    top_first_ = order == AV_FIELD_TT || order == AV_FIELD_TB;
    encoder_->field_order = order;
    encoder_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
}

void VideoEncoder::add_stream(const VideoFormat& format)
{
    stream_ = muxer_.add_stream();
    if (const int copied = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
        copied < 0) {
        throw Failure("cannot write " + muxer_.name() + ": " + av_error(copied));
    }
    stream_->time_base = encoder_->time_base;
    stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    // The stream states the video's rate even when a listed rate other than it was used for
    // encoding.
    stream_->avg_frame_rate = format.rate;
}

FramePtr VideoEncoder::to_encoder(FramePtr picture) const
{
    const AVPixelFormat target = encoder_->pix_fmt;
    if (picture->format == target) {
        return picture;
    }
    // One scaler per thread, shared by every encoder on that thread; owner records which encoder
    // last set its colour details, so a new context, or one last set up by another encoder, gets
    // them set again.
    thread_local SwsPtr scaler;
    thread_local const VideoEncoder* owner = nullptr;
    const SwsContext* before = scaler.get();
    const auto from = static_cast<AVPixelFormat>(picture->format);
    SwsContext* c = cached_scaler(scaler, picture->width, picture->height, from, picture->width,
                                  picture->height, target, SWS_BICUBIC);
    if (c == nullptr) {
        throw Failure("cannot convert pictures for " + muxer_.name());
    }
    if (c != before || owner != this) {
        // The matrix and range of the pictures; RGB is full range and converted to BT.601.
        const bool from_rgb = is_rgb(from), to_rgb = is_rgb(target);
        const int* source =
            sws_getCoefficients(from_rgb ? SWS_CS_ITU601 : sws_colorspace(colorspace_));
        const int* dest = sws_getCoefficients(to_rgb ? SWS_CS_ITU601 : sws_colorspace(colorspace_));
        const int full = pictures_.full_range ? 1 : 0;
        // Target range: full for RGB or full-range targets (MJPEG's), video range when converting
        // from RGB, otherwise the pictures' own range.
        const int to_full = to_rgb || is_full_range_format(target) ? 1 : (from_rgb ? 0 : full);
        // Brightness 0 and contrast and saturation 1 << 16, which is 1.0 in 16.16 fixed point:
        // only matrix and range change.
        sws_setColorspaceDetails(c, source, from_rgb ? 1 : full, dest, to_full, 0, 1 << 16,
                                 1 << 16);
        owner = this;
    }
    // Only the pixel format changes here, so source and destination have the same size.
    FramePtr out = frames_->get();
    sws_scale(c, picture->data, picture->linesize, 0, picture->height, out->data, out->linesize);
    return out;
}

void VideoEncoder::write(AVFrame* picture, int64_t pts)
{
    // The end of this picture's time, for the last picture's at a constant rate.
    end_ = av_rescale_q(pts + std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate_), time_base_)),
                        time_base_, encoder_->time_base);
    pts = av_rescale_q(pts, time_base_, encoder_->time_base);
    if (one_rate_ && last_pts_ != AV_NOPTS_VALUE) {
        // A constant rate: the time before this picture filled with the one before (as ffmpeg
        // does); a picture on the same tick as the one before has no frame of its own.
        if (pts <= last_pts_) {
            dropped_++;
            return;
        }
        // Example: last_pts_ 3 and pts 6 encode the previous picture at 4 and 5, then this one at
        // 6.
        while (previous_ && last_pts_ + 1 < pts) {
            encode(previous_.get(), ++last_pts_);
        }
    }
    // For encoders without a fixed rate, a pts not after the last one is moved one tick past it,
    // so the encoder always sees increasing timestamps.
    if (last_pts_ != AV_NOPTS_VALUE && pts <= last_pts_) {
        pts = last_pts_ + 1;
    }
    last_pts_ = pts;
    encode(picture, pts);
    if (one_rate_) {
        // A new reference to the picture, kept for filling later gaps and for finish().
        previous_ = ref_frame(picture);
    }
}

void VideoEncoder::encode(AVFrame* picture, int64_t pts)
{
    picture->pts = pts;
    // The picture type is cleared so the encoder chooses each picture's type itself rather than
    // following the decoded one.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    picture->color_range = encoder_->color_range;
    picture->colorspace = encoder_->colorspace;
    picture->color_primaries = encoder_->color_primaries;
    picture->color_trc = encoder_->color_trc;
    picture->interlaced_frame = interlaced_ ? 1 : 0;
    picture->top_field_first = top_first_ ? 1 : 0;
    encode_and_mux(muxer_, encoder_.get(), picture, stream_, "a picture");
}

std::string VideoEncoder::losses() const
{
    if (dropped_ == 0) {
        return "";
    }
    return std::to_string(dropped_) + " pictures fell on the same frame of the output's " +
           rate_text(encoder_->framerate) +
           " frames per second as the picture before and are "
           "left out";
}

void VideoEncoder::finish()
{
    // Repeats the last picture up to its end: last_pts_ 10 and end_ 13 encode it at 11 and 12.
    while (one_rate_ && previous_ && last_pts_ + 1 < end_) {
        encode(previous_.get(), ++last_pts_);
    }
    // A null picture flushes the encoder's remaining packets to the muxer.
    encode_and_mux(muxer_, encoder_.get(), nullptr, stream_, "the end");
}

} // namespace tools

namespace tools {
namespace {

// What the encoder makes of the options on a small picture: empty when it opens with them, or
// when it does not open even without them (then the settings are not what it refuses, and the
// render says what is).
std::string refusal(const AVCodec* encoder,
                    const std::vector<std::pair<std::string, std::string>>& options)
{
    // A 64x64 picture at 25 fps in the encoder's first listed pixel format, or yuv420p when it
    // lists none.
    const auto open = [&](bool with_options) -> std::string {
        CodecPtr context(avcodec_alloc_context3(encoder));
        if (!context) {
            throw std::bad_alloc();
        }
        context->width = 64;
        context->height = 64;
        context->time_base = {1, 25};
        context->framerate = {25, 1};
        context->pix_fmt = encoder->pix_fmts != nullptr ? encoder->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        AVDictionary* given = nullptr;
        for (const auto& [name, value] : options) {
            if (with_options) {
                av_dict_set(&given, name.c_str(), value.c_str(), 0);
            }
        }
        const int opened = avcodec_open2(context.get(), encoder, &given);
        const AVDictionaryEntry* unused = av_dict_get(given, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        std::string problem = opened < 0          ? av_error(opened)
                              : unused != nullptr ? std::string("no option ") + unused->key
                                                  : "";
        av_dict_free(&given);
        return problem;
    };
    const std::string problem = open(true);
    // If the encoder fails even without the options, the options are not blamed and nothing is
    // reported.
    return problem.empty() || !open(false).empty() ? "" : problem;
}

// x264 and x265 take any number for crf and bring it within 0 to 51 themselves: a value outside
// would be changed without a word.
std::string crf_out_of_range(const AVCodec* encoder, const std::string& crf)
{
    const std::string name = encoder->name;
    if (name != "libx264" && name != "libx264rgb" && name != "libx265") {
        return "";
    }
    char* end = nullptr;
    const double value = std::strtod(crf.c_str(), &end);
    // The whole string must parse as a number within 0 to 51: "23.5" passes, "60", "23x" and an
    // empty string fail, and NaN fails the range test.
    if (end == crf.c_str() || *end != '\0' || !(value >= 0 && value <= 51)) {
        return "it takes 0 to 51";
    }
    return "";
}

} // namespace

void apply_encoder_settings(OutputChoice& choice, const std::string& output_name,
                            const EncoderSettings& settings)
{
    if (!settings.encoder.empty()) {
        const AVCodec* named = avcodec_find_encoder_by_name(settings.encoder.c_str());
        if (named == nullptr || named->type != AVMEDIA_TYPE_VIDEO) {
            throw UsageError("--encoder " + settings.encoder +
                             ": this FFmpeg has no video "
                             "encoder of that name (ffmpeg -encoders lists them)");
        }
        // avformat_query_codec gives 1 only when the container can hold the codec; 0 and negative
        // results are both refused.
        if (avformat_query_codec(choice.format, named->id, FF_COMPLIANCE_NORMAL) != 1) {
            throw UsageError("--encoder " + settings.encoder + ": " + choice.format->name +
                             " files (" + output_name + ") cannot hold " + named->name);
        }
        choice.encoder = named;
    }
    // crf and preset are each tested alone, in that order, against the encoder chosen above.
    const std::pair<const char*, const std::optional<std::string>*> given[] = {
        {"crf", &settings.crf}, {"preset", &settings.preset}};
    for (const auto& [name, value] : given) {
        if (!value->has_value()) {
            continue;
        }
        const std::vector<std::pair<std::string, std::string>> one{{name, **value}};
        std::string problem =
            name == std::string("crf") ? crf_out_of_range(choice.encoder, **value) : "";
        if (problem.empty()) {
            problem = refusal(choice.encoder, one);
        }
        if (!problem.empty()) {
            throw UsageError("--" + std::string(name) + " " + **value + ": the " +
                             choice.encoder->name + " encoder does not take it (" + problem + ")");
        }
        // Options that pass are kept in order for VideoEncoder::open to hand to avcodec_open2.
        choice.encoder_options.emplace_back(name, **value);
    }
}

} // namespace tools
