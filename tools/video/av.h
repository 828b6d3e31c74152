// FFmpeg's libraries as the tools use them: owning pointers, error texts, and files opened only
// as local files.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace tools {

// FFmpeg's AV_TIME_BASE_Q without its C compound literal.
inline constexpr AVRational time_base_q{1, AV_TIME_BASE};

struct AvDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using GraphPtr = std::unique_ptr<AVFilterGraph, AvDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, AvDeleter>;

// A conversion context kept across calls with the same sizes and formats (sws_getCachedContext
// in an owning pointer); nullptr when the conversion is not possible.
SwsContext* cached_scaler(SwsPtr& scaler, int src_w, int src_h, AVPixelFormat src, int dst_w,
                          int dst_h, AVPixelFormat dst, int flags);

// picture converted (and scaled) through scaler into a new picture of format at width x height;
// nullptr when FFmpeg cannot convert it. Between YCbCr formats the samples keep the picture's
// range (a yuvj picture becomes full-range samples of the plain format, not video range): only
// the layout, the depth or the size change; into a yuvj format they become full range.
FramePtr convert_picture(SwsPtr& scaler, const AVFrame* picture, AVPixelFormat format, int width,
                         int height, int flags);

FramePtr new_frame();
PacketPtr new_packet();
// A new reference to the same picture.
FramePtr ref_frame(const AVFrame* frame);
// A new reference to the same pixels (format, size, planes) and nothing else of the frame: no
// side data, metadata or flags of its decoding.
FramePtr pixels_ref(const AVFrame* frame);

// Pictures of one format and size whose memory is used again when they are let go: fresh
// memory costs a page fault every few kilobytes, which at video sizes outweighs the work done
// on a picture. The memory is cut from arenas in huge pages (see picture_memory.h). Safe to use
// from several threads; the memory lives until its last picture.
class FramePool {
  public:
    FramePool(AVPixelFormat format, int width, int height);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    FramePtr get();

  private:
    AVPixelFormat format_;
    int width_, height_;
    AVBufferPool* pool_ = nullptr;
};

// FFmpeg's text for an error code.
std::string av_error(int code);

// Keeps FFmpeg's own log quiet (a decoder's complaints about damaged data are counted against
// the packet it decodes, see decode_errors.h, and come back as the tools' warnings); the last
// error it logged is kept for failure messages.
void quiet_ffmpeg_log();
std::string last_ffmpeg_message();

// The URL that makes FFmpeg open path as a local file whatever its name ("-x", "a:b", "http:").
std::string file_url(const std::string& path);

// An input file opened for demuxing, with its streams' parameters found; Failure naming the
// file otherwise. Only local files are opened, the file itself and whatever it names.
struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
InputPtr open_input(const std::string& path);

} // namespace tools
