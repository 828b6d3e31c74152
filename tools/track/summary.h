// What vlptv track tells the user when it is done: what it wrote, and the frames worth a look.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/tables/table.h"
#include "tools/track/engine.h"

namespace tools::tracking {

// A share of the picture as the summaries say it: "12.5 %".
std::string percent(double share);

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

// The runs of frames worth a look: flagged frames and frames whose entry reaches past what the
// plug-in hides (an object left visible there), each described by its flags and its reach.
// With whole (--whole), nothing is said about the reach.
std::vector<FrameRun> runs_to_look_at(const EngineResult& result, int first, const Table& table,
                                      cv::Size picture, bool whole = false);
// The same runs as the summary lists them: the longest and worst first (the length weighed by
// the worst of what is said: a box guessed, missing or past the reach three times, a box that
// looks or is followed otherwise twice, a cut or one direction once), then by frame.
std::vector<FrameRun> worst_first(std::vector<FrameRun> runs);
// Every run, in frame order, one a line ("12-30: lost"): the file beside the table.
std::string flags_file_text(const std::vector<FrameRun>& runs);

struct Summary {
    std::string input, output, review;
    cv::Size picture, tracker;
    int first = 0, last = 0;
    int keyframes = 0, detections = 0, left_out = 0;
    bool faces = false; // faces were looked for
    bool whole = false; // --whole: nothing said about the reach
    // With --whole, "OUT.10000.dat holds frames 10000-19999" for each further file written.
    std::vector<std::string> stretches;
    std::string base; // empty: zero entries
    // The runs listed in the summary at most; the others only in flags_file.
    int most_runs = 12;
    // Where every run is written when the summary leaves some out, and whether it was.
    std::string flags_file;
    bool flags_file_written = false;
};
std::string summary_text(const Summary& s, const EngineResult& result, const Table& table);

// How a table's frames were filled.
struct FrameCounts {
    int keys = 0, tracked = 0, unreached = 0;
};
FrameCounts frame_counts(const EngineResult& result);
// A summary's lines on one written table's frames, each after indent: the mask's share of the
// picture, the flagged frames and their runs (the longest and worst first, at most s.most_runs,
// the rest said to be in s.flags_file). True when a run reaches past what the plug-in masks.
bool frames_lines(std::ostream& out, const std::string& indent, const Summary& s,
                  const EngineResult& result, const Table& table, int first, cv::Size picture);

} // namespace tools::tracking
