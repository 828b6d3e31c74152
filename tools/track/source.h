// The one way the tracker reads a video: how many frames it has and of what size, and its
// frames in order as 8-bit BGR pictures. The command line hands it the video reader's frames
// (numbered as render numbers them); tests hand it frames made in memory.
#pragma once

#include <functional>

#include <opencv2/core.hpp>

namespace tools::tracking {

struct SourceFacts {
    cv::Size picture; // as stored
    int frames = 0;
    double rate = 30.0; // frames per second
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Known before any frame is read.
    virtual SourceFacts facts() = 0;
    // Calls each(n, bgr) for frames n = 0, 1, ... in order, each scaled to size, until each
    // returns false or the frames end. bgr is valid during the call only. Failure for a video
    // that cannot be read.
    virtual void read(cv::Size size,
                      const std::function<bool(int n, const cv::Mat& bgr)>& each) = 0;
};

} // namespace tools::tracking
