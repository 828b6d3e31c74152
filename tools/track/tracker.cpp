#include "tools/track/tracker.h"

#include <stdexcept>

#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>
#include <opencv2/video/tracking.hpp>

namespace tools::tracking {

namespace {

// CSRT as OpenCV sets it up, but for a search area of 5 times the object's size instead of 3
// (an object that moves half its width between frames stays inside it) and scale steps of 3
// percent instead of 2 (a zoom of 1.6 times between frames is still found).
cv::TrackerCSRT::Params csrt_params()
{
    cv::TrackerCSRT::Params params;
    params.padding = 5.0f;
    params.scale_step = 1.03f;
    return params;
}

class OpenCvTracker : public Tracker {
  public:
    explicit OpenCvTracker(cv::Ptr<cv::Tracker> tracker) : tracker_(std::move(tracker)) {}

    void init(int, const cv::Mat& frame, const cv::Rect& box) override
    {
        try {
            tracker_->init(frame, box);
            started_ = true;
        } catch (const cv::Exception&) {
            started_ = false; // a tracker that cannot start on the box has lost it at once
        }
    }

    std::optional<cv::Rect> update(int, const cv::Mat& frame) override
    {
        cv::Rect box;
        try {
            if (!started_ || !tracker_->update(frame, box)) {
                return std::nullopt;
            }
        } catch (const cv::Exception&) {
            // OpenCV's trackers fail so on boxes at the picture's edge or shrunk to nothing.
            return std::nullopt;
        }
        return box;
    }

  private:
    cv::Ptr<cv::Tracker> tracker_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<Tracker> opencv_tracker(const std::string& name)
{
    if (name == "csrt") {
        return std::make_unique<OpenCvTracker>(cv::TrackerCSRT::create(csrt_params()));
    }
    if (name == "mil") {
        return std::make_unique<OpenCvTracker>(cv::TrackerMIL::create());
    }
    if (name == "medianflow") {
        return std::make_unique<OpenCvTracker>(
            cv::legacy::upgradeTrackingAPI(cv::legacy::TrackerMedianFlow::create()));
    }
    throw std::invalid_argument("no tracker named \"" + name + "\"");
}

} // namespace tools::tracking
