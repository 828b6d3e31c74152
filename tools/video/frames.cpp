/*
 * Each function opens its own VideoReader on path. read_bgr_frames allocates one BGR24 frame and
 * converts every decoded picture into it through picture_to_tracking_bgr, keeping one scaler for
 * the whole run. The bytes handed to each are therefore overwritten by the next picture and hold
 * only during that call.
 */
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
    // Alignment 0 lets FFmpeg choose it, so the stride handed on can be larger than width × 3.
    if (av_frame_get_buffer(bgr.get(), 0) < 0) {
        throw std::bad_alloc();
    }
    SwsPtr scaler;
    VideoReader::Picture picture;
    while (reader.next(picture)) {
        try {
            picture_to_tracking_bgr(picture.frame.get(), scaler, width, height, bgr->data[0],
                                    bgr->linesize[0]);
        } catch (const Failure&) {
            throw Failure("cannot convert the pictures of " + path);
        }
        each(picture.n, bgr->data[0], bgr->linesize[0]);
    }
}

void picture_to_tracking_bgr(const AVFrame* picture, SwsPtr& scaler, int width, int height,
                             unsigned char* bgr, int stride)
{
    SwsContext* scale = cached_scaler(scaler, picture->width, picture->height,
                                      static_cast<AVPixelFormat>(picture->format), width, height,
                                      AV_PIX_FMT_BGR24, SWS_AREA);
    if (scale == nullptr) {
        throw Failure("cannot convert a picture for tracking");
    }
    uint8_t* data[4] = {bgr, nullptr, nullptr, nullptr};
    int lines[4] = {stride, 0, 0, 0};
    // BGR24 is one packed plane, so only the first pointer and stride are filled. Slicing from row
    // 0 over picture->height converts the whole picture in one call.
    sws_scale(scale, picture->data, picture->linesize, 0, picture->height, data, lines);
}

} // namespace tools
