#include "tools/cli/video_frames.h"

#include "tools/video/frames.h"

namespace tools {
namespace {

// Ends read_bgr_frames once the frames wanted have arrived.
struct Enough {};

} // namespace

VideoFrames::VideoFrames(std::string path, const ReadOptions& options)
    : path_(std::move(path)), options_(options)
{
}

tracking::SourceFacts VideoFrames::facts()
{
    if (!facts_) {
        const VideoFormat video = summarize_video(path_, options_);
        facts_ = tracking::SourceFacts{
            cv::Size(video.width, video.height), video.frames,
            video.rate.den > 0 ? static_cast<double>(video.rate.num) / video.rate.den : 30.0};
    }
    return *facts_;
}

void VideoFrames::read(cv::Size size, const std::function<bool(int n, const cv::Mat& bgr)>& each)
{
    try {
        read_bgr_frames(path_, options_, size.width, size.height,
                        [&](int n, const unsigned char* bgr, int stride) {
                            const cv::Mat picture(size, CV_8UC3, const_cast<unsigned char*>(bgr),
                                                  static_cast<size_t>(stride));
                            if (!each(n, picture)) {
                                throw Enough{};
                            }
                        });
    } catch (const Enough&) {
    }
}

} // namespace tools
