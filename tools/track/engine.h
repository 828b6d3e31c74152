// The tracking engine of vlptv track: frames held at the tracker's scale with the shot cuts
// found between them, OpenCV's CSRT tracker run forward and backward from keyframes, and the
// two directions merged into one box per frame. It knows nothing of files or of the region
// table: boxes are in the video's pixels, and each frame says which keyframe's settings it
// takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tools::tracking {

// A box in the video's pixels, at sub-pixel precision.
using Box = cv::Rect2d;

double iou(const Box& a, const Box& b);
Box enclosing(const Box& a, const Box& b);
// a weighted wa, b weighted 1 - wa, field by field.
Box blend(const Box& a, const Box& b, double wa);

// Why a frame is worth a look; a frame may have several.
enum Flag : unsigned {
    flag_disagree = 1u << 0,    // both directions reached it and their boxes differ
    flag_cut = 1u << 1,         // a new shot starts on it
    flag_lost = 1u << 2,        // a tracker gave up on or before it: one direction only
    flag_one_way = 1u << 3,     // the other direction stopped at a cut: one direction only
    flag_not_reached = 1u << 4, // no track reached it: it keeps its entry from the base table
};
// "tracks disagree, cut" in the order above; flag_one_way reads "one direction".
std::string flag_names(unsigned flags);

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

// A frame the tracks start from: the user's box, or a detected face.
struct Anchor {
    int frame = 0;
    Box box;
    bool user = true;  // a user keyframe: written as given
    int settings = -1; // the caller's index for the entry's effects, cell and blur level
};

// One tracker run away from an anchor.
struct TrackRun {
    int start = 0;          // the anchor's frame
    int step = 1;           // +1 forward, -1 backward
    std::vector<Box> boxes; // frames start + step, start + 2 step, ...
    enum class End { limit, cut, lost } end = End::limit;
    int end_frame = 0; // the first frame not reached (past the limit when End::limit)
    // Drift checks on the way: a detection far from the track ends it, and the next anchor
    // starts at end_frame.
    std::optional<Anchor> next;
    bool has(int n) const;
    const Box& at(int n) const;
};

// One frame's outcome.
struct FrameResult {
    bool reached = false;
    bool keyframe = false; // a user keyframe: box exactly as given
    Box box;               // the tracked box (no margin), video pixels
    int settings = -1;     // from the anchor whose track decided the frame
    unsigned flags = 0;
};

// Merges a forward run from anchor a and a backward run from anchor b (either may be null) for
// the frames lo..hi between them: agreeing boxes (IoU >= 0.5) are blended by distance
// (the nearer anchor weighs more), differing ones enclosed and flagged; a frame only one run
// reached takes its box, flagged lost when the other run gave up before it, or one direction
// when the other stopped at a cut. (Before the first anchor and after the last only one
// direction runs by design: those frames are not flagged for it.)
void merge_between(const Anchor* a, const TrackRun* forward, const Anchor* b,
                   const TrackRun* backward, int lo, int hi, std::vector<FrameResult>& out,
                   int first);

class FaceFinder;

struct EngineOptions {
    int threads = 0; // 0: all cores
    // With faces, detections start tracks where there is no keyframe and restart them when
    // they drift.
    FaceFinder* faces = nullptr;
    int detect_every = 5; // frames between detections while a track runs
    // A detection that overlaps the track less restarts it: the detector's boxes vary by a few
    // pixels from frame to frame, a drifted track or one whose size has crept by 20 percent
    // falls below this.
    double restart_iou = 0.7;
};

struct EngineResult {
    std::vector<FrameResult> frames; // first..last of the store
    std::vector<Anchor> anchors;     // the keyframes and the detections tracks started from
};

// Tracks through the store's frames from the keyframes (in any order, inside the store's range,
// at most one per frame), the runs between them in parallel. progress(done, total) is called on
// this thread now and then. The store's error (a reader's failure) ends it with that error.
EngineResult run_engine(const FrameStore& store, std::vector<Anchor> keyframes,
                        const EngineOptions& options,
                        const std::function<void(int, int)>& progress = {});

} // namespace tools::tracking
