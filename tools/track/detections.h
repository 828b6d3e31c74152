// The faces of a video for vlptv track --faces: the cascades run on every few frames (and on
// the keyframes and the last), those frames
// in parallel on the tool's workers; each face with the head a user would draw around it and
// its looks, to tell one person from another.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/common/workers.h"
#include "tools/track/box.h"
#include "tools/track/frame_store.h"

namespace tools::tracking {

class FaceFinder;

// A face found on a frame, in the video's pixels.
struct Detection {
    int frame = 0;
    Box face; // the detector's box
    Box head; // the box a user would draw around the head (FaceFinder::to_user)
    // The face's colours: a normalised hue-saturation histogram (looks_of).
    cv::Mat looks;
};

// The frames scanned for faces over the store's frames: every `every`-th from the first, the
// last and the `also` frames (the keyframes), in order. (A shot's first frames before its first
// scanned frame are reached by following the faces found back to the cut.)
std::vector<int> scan_frames(const FrameStore& store, int every, const std::vector<int>& also);

// The faces on each of `frames` (in that order; an empty list for a frame without any),
// detected on the store's pictures (the tracker's size, at most 640 pixels wide) in parallel
// on pool; head boxes are left empty (their relation is learnt from the keyframes later).
// Stops with Stopped when stop is set; tick() is called on this thread now and then.
std::vector<std::vector<Detection>> find_faces(const FrameStore& store, FaceFinder& finder,
                                               const std::vector<int>& frames, WorkerPool& pool,
                                               std::atomic<bool>& stop,
                                               const std::function<void()>& tick);

// The colours of box (tracker's pixels) on frame: a 16 x 8 hue-saturation histogram of its
// inner part (the middle four fifths, the face without what lies around it), normalised to a
// sum of 1; empty for a box outside the frame.
cv::Mat looks_of(const cv::Mat& frame, const Box& box);
// How unlike two looks are: the Bhattacharyya distance of the histograms, 0 (the same) to 1
// (nothing in common); 1 when either is empty.
double looks_distance(const cv::Mat& a, const cv::Mat& b);

} // namespace tools::tracking
