// The tracker seam: one object followed through frames, one frame at a time, made by name as
// OpenCV's tracking sample makes its trackers. The engine holds only this interface, so that
// its rules can be tried with a tracker whose answers are written in advance.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace tools::tracking {

class Tracker {
  public:
    virtual ~Tracker() = default;
    // Starts on frame n (8-bit BGR at the tracker's size) with the object's box there.
    virtual void init(int n, const cv::Mat& frame, const cv::Rect& box) = 0;
    // The object's box on frame n, the next frame in the run's direction; nullopt when the
    // tracker has lost it.
    virtual std::optional<cv::Rect> update(int n, const cv::Mat& frame) = 0;
};

using TrackerFactory = std::function<std::unique_ptr<Tracker>(const std::string& name)>;

// OpenCV's trackers: "csrt" (CSRT with a wider search and coarser scale steps than OpenCV's
// defaults), "medianflow" (points followed by optical flow, forward and backward, their median
// motion and spread giving the box) and "mil". A tracker that throws gives up instead.
// std::invalid_argument for another name.
std::unique_ptr<Tracker> opencv_tracker(const std::string& name);

} // namespace tools::tracking
