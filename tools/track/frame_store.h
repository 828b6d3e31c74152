// The frames a track runs over, held at the tracker's scale as they arrive from the reader,
// with the shot cuts found between them.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/track/box.h"

namespace tools::tracking {

// The size frames are tracked at for a video of this size: the long side at most long_side,
// never enlarged; even sides.
cv::Size tracker_size_for(cv::Size video, int long_side = 640);

// The frames first..last of a video, in order as a reader hands them over, scaled for the
// tracker. Each frame is compared with the one before by its colour histogram as it arrives;
// a jump marks a shot cut. Frames past the memory budget go to an unnamed temporary file. Any
// thread may ask for a frame; it waits until the frame has arrived.
class FrameStore {
  public:
    // video: the video's own size; tracker: the size frames are stored at.
    FrameStore(cv::Size video, cv::Size tracker, int first, int last,
               size_t memory_budget = default_budget);
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    static constexpr size_t default_budget = size_t{2} << 30;

    // The next frame (first, first + 1, ...), 8-bit BGR at the tracker's size.
    void add(const cv::Mat& bgr);
    // Frames that will not come: those waiting for them get a Failure (or the reader's error).
    void fail(std::exception_ptr error);
    // Ends waiting for frames with an error; a reader's next add() throws Cancelled.
    void cancel();
    struct Cancelled {};

    cv::Mat frame(int n) const;
    // True when frame n starts a new shot (never for the first frame).
    bool cut_before(int n) const;
    // The histogram distance between frame n - 1 and n (0 for the first).
    double change(int n) const;
    void wait_all() const;

    int first() const { return first_; }
    int last() const { return last_; }
    cv::Size video_size() const { return video_; }
    cv::Size tracker_size() const { return tracker_; }
    Box to_tracker(const Box& b) const;
    Box to_video(const Box& b) const;

    // Bhattacharyya distance between consecutive frames' HSV histograms above which a cut is
    // taken.
    static constexpr double cut_threshold = 0.5;

  private:
    void wait_for(int n) const;

    cv::Size video_, tracker_;
    int first_, last_;
    size_t budget_;
    size_t frame_bytes_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<cv::Mat> held_; // in memory, or empty when spilled
    std::vector<double> change_;
    int count_ = 0; // frames arrived
    std::exception_ptr error_;
    bool cancelled_ = false;
    cv::Mat previous_histogram_;
    std::FILE* spill_ = nullptr;
    size_t spilled_ = 0; // frames in the temporary file
    std::vector<long long> spill_offset_;
};

} // namespace tools::tracking
