// The tracker's frames from a video file, read by the same reader as render's so that frame n
// is the same frame in both.
#pragma once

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

  private:
    std::string path_;
    ReadOptions options_;
    std::optional<tracking::SourceFacts> facts_;
};

} // namespace tools
