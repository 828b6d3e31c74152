#include "tools/video/frames.h"

#include "tools/common/failure.h"
#include "tools/video/reader.h"

namespace tools {

VideoFormat summarize_video(const std::string& path, const ReadOptions& options)
{
    return VideoReader(path, options, false).format();
}

void read_bgr_frames(const std::string& path, const ReadOptions& options, int width, int height,
                     const std::function<void(int n, const unsigned char* bgr, int stride)>& each)
{
    VideoReader reader(path, options, false);
    FramePtr bgr = new_frame();
    bgr->format = AV_PIX_FMT_BGR24;
    bgr->width = width;
    bgr->height = height;
    if (av_frame_get_buffer(bgr.get(), 0) < 0) {
        throw std::bad_alloc();
    }
    SwsPtr scaler;
    VideoReader::Picture picture;
    while (reader.next(picture)) {
        const AVFrame* f = picture.frame.get();
        SwsContext* scale =
            cached_scaler(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                          height, AV_PIX_FMT_BGR24, SWS_AREA);
        if (scale == nullptr) {
            throw Failure("cannot convert the pictures of " + path);
        }
        sws_scale(scale, f->data, f->linesize, 0, f->height, bgr->data, bgr->linesize);
        each(picture.n, bgr->data[0], bgr->linesize[0]);
    }
}

} // namespace tools
