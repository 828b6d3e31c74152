// The one place where vlptv edit reaches the tracker: vlptv track's engine run on a stretch of
// the video from the keyframes in it, through the track room's public entry points only
// (run_engine with a FrameStore and Anchors, build_table, flagged_runs), so that the boxes,
// the evidence and the flags are the ones vlptv track gives.
#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "tools/edit/media.h"

namespace tools::edit {

// Calls each(n, bgr) for frames first..last in order, 8-bit BGR pictures scaled to size, as
// vlptv track reads them; bgr is valid during the call.
using ReadStretch = std::function<void(int first, int last, cv::Size size,
                                       const std::function<void(int n, const cv::Mat& bgr)>& each)>;

// Tracks work.first..work.last of a video of the picture's size from work.keyframes: the
// entries of the frames reached (keyframes left out: they stay as they are) and the reasons of
// the flags, frame by frame. Progress goes out of the frames the runs track, so that it moves
// evenly to the end. Throws Cancelled when report does; the reader's failure as it is.
TrackedStretch track_stretch(const TrackWork& work, cv::Size picture, const ReadStretch& read,
                             const Report& report);

} // namespace tools::edit
