// What vlptv track tells the user when it is done: what it wrote, and the frames worth a look.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/tables/table.h"
#include "tools/track/engine.h"

namespace tools::tracking {

// Consecutive frames with the same description.
struct FrameRun {
    int first = 0, last = 0;
    std::string what;
};
// Runs of frames with flags, described by flag_names().
std::vector<FrameRun> flagged_runs(const EngineResult& result, int first);

// Runs of frames (among those the engine reached) whose entry, in a picture of that size,
// reaches past what the plug-in hides (see tools/tables/limits.h).
std::vector<FrameRun> limit_runs(const EngineResult& result, int first, const Table& table,
                                 cv::Size picture);

// How much of the picture the written entries of the reached frames cover, on average and at
// most (and on which frame).
struct MaskShare {
    double mean = 0, most = 0;
    int most_frame = 0;
};
MaskShare mask_share(const EngineResult& result, int first, const Table& table, cv::Size picture);

struct Summary {
    std::string input, output, review;
    cv::Size picture, tracker;
    int first = 0, last = 0;
    int keyframes = 0, detections = 0, left_out = 0;
    bool faces = false; // faces were looked for
    std::string base;   // empty: zero entries
};
std::string summary_text(const Summary& s, const EngineResult& result, const Table& table);

} // namespace tools::tracking
