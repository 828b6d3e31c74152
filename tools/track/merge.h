// The runs forward and backward from the anchors merged into one box per frame.
#pragma once

#include <vector>

#include "tools/track/result.h"
#include "tools/track/runs.h"

namespace tools::tracking {

// Merges a forward run from anchor a and a backward run from anchor b (either may be null) for
// the frames lo..hi between them: agreeing boxes (IoU >= 0.5) are blended by distance
// (the nearer anchor weighs more), differing ones enclosed and flagged; a frame only one run
// reached takes its box, flagged lost when the other run gave up before it, or one direction
// when the other stopped at a cut. (Before the first anchor and after the last only one
// direction runs by design: those frames are not flagged for it.)
void merge_between(const Anchor* a, const TrackRun* forward, const Anchor* b,
                   const TrackRun* backward, int lo, int hi, std::vector<FrameResult>& out,
                   int first);

// Every frame first..last from the anchors (sorted by frame) and the runs from each:
// forward[i] from anchors[i] towards anchors[i + 1], backward[i] from anchors[i] back towards
// anchors[i - 1]. Anchors take their own box, user anchors marked as keyframes.
std::vector<FrameResult> merge_runs(const std::vector<Anchor>& anchors,
                                    const std::vector<TrackRun>& forward,
                                    const std::vector<TrackRun>& backward, int first, int last);

} // namespace tools::tracking
