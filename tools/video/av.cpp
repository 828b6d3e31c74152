/*
 * Helpers around FFmpeg shared by the tools. A log callback drops everything below error level,
 * counts each error against the decoder that logged it, and keeps the last message under a mutex
 * for last_ffmpeg_message(). Picture conversion reuses one scaler through cached_scaler() and sets
 * YCbCr ranges on it before scaling. FramePool gives out frames whose planes are cut from pooled
 * buffers, and open_input() checks the path itself before FFmpeg opens it as a local file.
 */
#include "tools/video/av.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "tools/common/failure.h"
#include "tools/video/decode_errors.h"
#include "tools/video/encoder_format.h"
#include "tools/video/picture_memory.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tools {
namespace {

// FFmpeg may log from several decoding threads at once, so last_message is read and written only
// under this mutex.
std::mutex log_mutex;
std::string last_message;

void keep_errors(void* avcl, int level, const char* format, va_list args)
{
    // Levels above AV_LOG_ERROR are the less severe ones (warnings, information, debugging) and
    // are dropped unprinted.
    if (level > AV_LOG_ERROR) {
        return;
    }
    // A longer message is cut to fit the buffer.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    // Trailing line ends are removed so the message can sit inside a failure's text.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    count_decoder_error(avcl);
    const std::lock_guard<std::mutex> lock(log_mutex);
    last_message = line;
}

} // namespace

SwsContext* cached_scaler(SwsPtr& scaler, int src_w, int src_h, AVPixelFormat src, int dst_w,
                          int dst_h, AVPixelFormat dst, int flags)
{
    // release() hands the old context to sws_getCachedContext, which returns it as it is when the
    // parameters match and frees it otherwise. On failure the pointer is left empty.
    scaler.reset(sws_getCachedContext(scaler.release(), src_w, src_h, src, dst_w, dst_h, dst, flags,
                                      nullptr, nullptr, nullptr));
    return scaler.get();
}

namespace {

bool jpeg_range(AVPixelFormat format)
{
    // Formats named yuvj are full range by name.
    return std::strncmp(av_get_pix_fmt_name(format), "yuvj", 4) == 0;
}

// swscale takes yuvj formats as full range and the others as video range, and would squeeze a
// yuvj picture's samples into video range on the way to the plain format. The source is given
// the picture's own range, and the result keeps it, but for a yuvj format, which is full range
// by name (a video-range picture made yuvj is stretched, as its first pictures were stored).
void keep_range(SwsContext* c, AVPixelFormat from, AVColorRange range, AVPixelFormat to)
{
    // Only conversions between YCbCr formats get their ranges set here; those to or from RGB keep
    // swscale's own.
    if (is_rgb(from) || is_rgb(to)) {
        return;
    }
    int *inverse = nullptr, *table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(c, &inverse, &src_range, &table, &dst_range, &brightness,
                                 &contrast, &saturation) < 0) {
        return;
    }
    // For a yuv420p picture marked full range, full is 1 and the result is 1. For a video-range
    // yuv420p converted to yuvj420p, full is 0 and the result is 1, so the samples are stretched.
    const int full = range == AVCOL_RANGE_JPEG || jpeg_range(from) ? 1 : 0;
    const int result = jpeg_range(to) ? 1 : full;
    if (src_range != full || dst_range != result) {
        sws_setColorspaceDetails(c, inverse, full, table, result, brightness, contrast, saturation);
    }
}

} // namespace

FramePtr convert_picture(SwsPtr& scaler, const AVFrame* picture, AVPixelFormat format, int width,
                         int height, int flags)
{
    SwsContext* c =
        cached_scaler(scaler, picture->width, picture->height,
                      static_cast<AVPixelFormat>(picture->format), width, height, format, flags);
    FramePtr out = new_frame();
    out->format = format;
    out->width = width;
    out->height = height;
    // av_frame_get_buffer with alignment 0 chooses the alignment itself.
    if (c == nullptr || av_frame_get_buffer(out.get(), 0) < 0) {
        return nullptr;
    }
    keep_range(c, static_cast<AVPixelFormat>(picture->format), picture->color_range, format);
    sws_scale(c, picture->data, picture->linesize, 0, picture->height, out->data, out->linesize);
    return out;
}

FramePool::FramePool(AVPixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height)
{
    // The size is computed with planes aligned to 64 bytes; the 64 extra bytes let get() move the
    // start forward to a 64-byte boundary.
    const int size = av_image_get_buffer_size(format, width, height, 64);
    if (size < 0 || (pool_ = new_picture_pool(static_cast<size_t>(size) + 64)) == nullptr) {
        throw std::bad_alloc();
    }
}

FramePool::~FramePool() { av_buffer_pool_uninit(&pool_); }

FramePtr FramePool::get()
{
    FramePtr frame = new_frame();
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (frame->buf[0] == nullptr) {
        throw std::bad_alloc();
    }
    // Planes aligned to 64 bytes from an aligned start.
    uint8_t* start = frame->buf[0]->data;
    // For example, a start at 40 past a multiple of 64 moves forward by 24 bytes, and one already
    // on a boundary moves by 0.
    start += (64 - reinterpret_cast<uintptr_t>(start) % 64) % 64;
    // The planes point into buf[0], the frame's reference to the pooled buffer; freeing the frame
    // returns the buffer to the pool.
    av_image_fill_arrays(frame->data, frame->linesize, start, format_, width_, height_, 64);
    frame->format = format_;
    frame->width = width_;
    frame->height = height_;
    return frame;
}

FramePtr new_frame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

PacketPtr new_packet()
{
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

FramePtr ref_frame(const AVFrame* frame)
{
    FramePtr copy = new_frame();
    if (av_frame_ref(copy.get(), frame) < 0) {
        throw std::bad_alloc();
    }
    return copy;
}

FramePtr pixels_ref(const AVFrame* frame)
{
    FramePtr copy = new_frame();
    // buf holds its references from the front, so copying stops at the first empty slot.
    for (size_t i = 0; i < std::size(frame->buf) && frame->buf[i] != nullptr; i++) {
        copy->buf[i] = av_buffer_ref(frame->buf[i]);
        if (copy->buf[i] == nullptr) {
            throw std::bad_alloc();
        }
    }
    std::copy(std::begin(frame->data), std::end(frame->data), std::begin(copy->data));
    std::copy(std::begin(frame->linesize), std::end(frame->linesize), std::begin(copy->linesize));
    // For video, extended_data must point at the frame's own data array, so it is set to the
    // copy's rather than the original's.
    copy->extended_data = copy->data;
    copy->format = frame->format;
    copy->width = frame->width;
    copy->height = frame->height;
    return copy;
}

std::string av_error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void quiet_ffmpeg_log() { av_log_set_callback(keep_errors); }

std::string last_ffmpeg_message()
{
    const std::lock_guard<std::mutex> lock(log_mutex);
    return last_message;
}

std::string file_url(const std::string& path) { return "file:" + path; }

InputPtr open_input(const std::string& path)
{
    quiet_ffmpeg_log();
    // A name that is no file but holds a frame number pattern (frame%04d.png) is an image
    // sequence.
    const AVInputFormat* format = nullptr;
    // A path that does not exist is accepted only if it holds '%', and is then read by the image2
    // demuxer as an image sequence.
    if (!std::filesystem::exists(path)) {
        if (path.find('%') == std::string::npos) {
            throw Failure("cannot read video " + path + ": no such file");
        }
        format = av_find_input_format("image2");
    } else if (std::filesystem::is_directory(path)) {
        throw Failure("cannot read video " + path + ": it is a folder");
    } else if (access(path.c_str(), R_OK) != 0) {
        throw Failure("cannot read video " + path + ": " + std::strerror(errno));
    }
    AVDictionary* options = nullptr;
    // Only the file protocol is allowed, so names inside the file (playlists, references) open
    // nothing but local files.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, file_url(path).c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0) {
        throw Failure(
            "cannot read video " + path + ": " +
            (opened == AVERROR_INVALIDDATA ? "not a video FFmpeg can read" : av_error(opened)));
    }
    // The context is owned only after a successful open; on failure avformat_open_input frees it
    // itself.
    InputPtr input(raw);
    // Probes the streams so that their codec parameters are filled in before anyone reads them.
    const int found = avformat_find_stream_info(input.get(), nullptr);
    if (found < 0) {
        throw Failure("cannot read video " + path + ": " + av_error(found));
    }
    return input;
}

} // namespace tools
