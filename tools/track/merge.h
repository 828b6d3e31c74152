// The runs forward and backward from the anchors merged into one box per frame, with how sure
// the evidence makes the engine of it and, where it is unsure, why.
#pragma once

#include <optional>
#include <vector>

#include "tools/track/result.h"
#include "tools/track/runs.h"

namespace tools::tracking {

struct MergeRules {
    // The two directions' boxes are blended (the nearer anchor weighing more) when they overlap
    // this much, and enclosed below: where they differ, the object may lie under either.
    double blend_iou = 0.8;
    // Boxes overlapping less than this (IoU), neither inside the other, follow different
    // things.
    double apart_iou = 0.3;
    // Two directions whose boxes overlap at least this much have met there.
    double meet_iou = 0.1;
    // The looks scale (see RunRules): unlike the object below `unlike`, surely it from `sure`.
    double unlike = 0.2;
    double sure = 0.4;
    // A frame is flagged when the engine's confidence in it falls below this; a frame next to
    // flagged ones already when it falls below neighbour_below (a miss seldom ends where the
    // evidence first recovers).
    double flag_below = 0.5;
    double neighbour_below = 0.75;
};

// Extends the flagged runs to their neighbours: a frame whose weak_flags are set that adjoins a
// flagged frame takes them as its flags, and so on outward from every run.
void flag_neighbours(std::vector<FrameResult>& frames);

// Merges a forward run from anchor a and a backward run from anchor b (either may be null) for
// the frames lo..hi between them. The box: the trusted boxes of the two directions (blended or
// enclosed), with any second tracker's box that looks like the object and lies elsewhere
// enclosed as well. Where neither direction holds the object, the box is guessed: moved evenly
// from the last frame where it was held to the next (lost). The confidence is the least of the
// evidence: how much the box looks like the object, whether the trackers and the directions
// agree, whether one direction or none holds it; a frame below rules.flag_below is flagged with
// what fell short. A frame no run reached and none can be guessed for is not reached.
void merge_between(const Anchor* a, const TrackRun* forward, const Anchor* b,
                   const TrackRun* backward, int lo, int hi, std::vector<FrameResult>& out,
                   int first, const MergeRules& rules = {});

// The object's outline on the frames lo..hi between anchor a (forward run) and anchor b
// (backward run), either may be null: as followed from the nearer anchor, else the other.
void merge_outlines(const Anchor* a, const TrackRun* forward, const Anchor* b,
                    const TrackRun* backward, int lo, int hi, std::vector<std::optional<Box>>& out,
                    int first);

// Every frame first..last from the anchors (sorted by frame) and the runs from each:
// forward[i] from anchors[i] towards anchors[i + 1], backward[i] from anchors[i] back towards
// anchors[i - 1]. Anchors take their own box, user anchors marked as keyframes.
std::vector<FrameResult> merge_runs(const std::vector<Anchor>& anchors,
                                    const std::vector<TrackRun>& forward,
                                    const std::vector<TrackRun>& backward, int first, int last,
                                    const MergeRules& rules = {});

// The outlines of every frame first..last as merge_runs takes its frames (unknown on anchors).
std::vector<std::optional<Box>> outlines_of_runs(const std::vector<Anchor>& anchors,
                                                 const std::vector<TrackRun>& forward,
                                                 const std::vector<TrackRun>& backward, int first,
                                                 int last);

} // namespace tools::tracking
