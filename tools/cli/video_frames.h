// The bridge between the video room and the tracker: the tracker's frames from a video file,
// read by the same reader as render's so that frame n is the same frame in both, and its
// preview videos written by the same writer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tools/track/source.h"
#include "tools/video/numbering.h"

namespace tools {

class VideoFrames : public tracking::FrameSource {
  public:
    VideoFrames(std::string path, const ReadOptions& options);
    tracking::SourceFacts facts() override;
    void read(cv::Size size, const std::function<bool(int n, const cv::Mat& bgr)>& each) override;
    std::unique_ptr<tracking::PictureSink> open_video(const std::string& path,
                                                      const std::string& name, cv::Size size,
                                                      double rate) override;

  private:
    std::string path_;
    ReadOptions options_;
    std::optional<tracking::SourceFacts> facts_;
};

// A video file of 8-bit BGR pictures (a tracking::VideoOpener), through the video writer.
std::unique_ptr<tracking::PictureSink>
open_bgr_video(const std::string& path, const std::string& name, cv::Size size, double rate);

} // namespace tools
