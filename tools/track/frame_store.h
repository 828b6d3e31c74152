// The frames a track runs over, held at the tracker's scale as they arrive from the reader,
// with the shot cuts found between them.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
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
// tracker. Memory holds a window of the latest frames (memory_budget bytes); older frames go to
// an unnamed temporary file as the window moves on and are read back from it when asked for, so
// that the memory held is the budget whatever the video's length. Each frame is compared with
// the ones before as it arrives; a jump far above the changes around it marks a shot cut. Any
// thread may ask for a frame; it waits until the frame has arrived.
class FrameStore {
  public:
    // video: the video's own size; tracker: the size frames are stored at.
    FrameStore(cv::Size video, cv::Size tracker, int first, int last,
               size_t memory_budget = default_budget);
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Some 97 frames of 640x360, 72 of 640x480. The reader runs far ahead of the trackers, so
    // the window holds frames no run has reached yet whatever its size, and the runs read most
    // frames back from the file (a frame read back costs less than a hundredth of one tracker's
    // step on it); a larger window buys no speed, only memory.
    static constexpr size_t default_budget = size_t{64} << 20;

    // The next frame (first, first + 1, ...), 8-bit BGR at the tracker's size.
    void add(const cv::Mat& bgr);
    // Frames that will not come: those waiting for them get a Failure (or the reader's error).
    void fail(std::exception_ptr error);
    // Ends waiting for frames with an error; a reader's next add() throws Cancelled.
    void cancel();
    struct Cancelled {};

    cv::Mat frame(int n) const;
    // True when frame n starts a new shot (never for the first frame). Waits for the frames
    // around n that the decision needs (up to cut_reach after it).
    bool cut_before(int n) const;
    // How much the picture changed from frame n - 1 to n: the mean absolute difference of their
    // small grey thumbnails, 0 to 255 (0 for the first frame).
    double change(int n) const;
    void wait_all() const;
    // Frames held in memory now (the rest are in the temporary file).
    int frames_in_memory() const;

    int first() const { return first_; }
    int last() const { return last_; }
    cv::Size video_size() const { return video_; }
    cv::Size tracker_size() const { return tracker_; }
    Box to_tracker(const Box& b) const;
    Box to_video(const Box& b) const;

    // A cut: the picture changes at least cut_jump grey levels (of 255, on average over the
    // thumbnail) and cut_ratio times the median change of the cut_reach frames on either side,
    // and the frame after it is as far from the frame before it (a flash of one frame, which
    // comes back, is no cut). Or, as between two joined clips, the colours change wholesale:
    // the Bhattacharyya distance between the two frames' HSV histograms is above
    // colour_cut_threshold.
    static constexpr double cut_jump = 12;
    static constexpr double cut_ratio = 4;
    static constexpr int cut_reach = 12;
    static constexpr double colour_cut_threshold = 0.5;

  private:
    void wait_for(int n) const;
    // Moves the oldest frames held in memory to the temporary file until the window fits the
    // budget. The reader's thread only.
    void spill_oldest();
    bool cut_at(size_t i) const; // with the lock held and the frames around i there

    cv::Size video_, tracker_;
    int first_, last_;
    size_t budget_;
    size_t frame_bytes_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<cv::Mat> held_;  // in memory, or empty when spilled
    std::deque<size_t> window_;  // the frames held, oldest first
    std::vector<double> change_; // thumbnail change from the frame before
    std::vector<double> leap_;   // thumbnail change from the frame two before
    std::vector<double> colour_; // histogram distance from the frame before
    int count_ = 0;              // frames arrived
    std::exception_ptr error_;
    bool cancelled_ = false;
    cv::Mat previous_histogram_;
    cv::Mat thumbnails_[2]; // of the frame before and the one before that
    std::FILE* spill_ = nullptr;
    size_t spilled_ = 0; // frames in the temporary file
    std::vector<long long> spill_offset_;
};

} // namespace tools::tracking
