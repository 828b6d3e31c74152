// The short forward-backward check, for frames where the cheap evidence is unsure: the box a run
// holds on a frame is followed a few frames back towards the run's anchor by a fresh tracker
// and compared with the run's own box there. A run that has jumped onto another object on the
// way (a look-alike crossing the object) comes back elsewhere.
#pragma once

#include <string>

#include "tools/track/frame_store.h"
#include "tools/track/runs.h"
#include "tools/track/tracker.h"

namespace tools::tracking {

struct CheckRules {
    // Frames the engine is less sure of than this (but not flagged) are checked.
    double below = 0.85;
    int frames = 8;
    // The check passes when the box comes back overlapping the run's this much (IoU).
    double agree = 0.5;
    // The tracker that goes back: one of the second's kind costs little.
    std::string tracker = "medianflow";
};

// True when run's box on frame n, followed back rules.frames frames (or to the anchor), lands on
// the run's box there; true too when the check cannot be made (n not reached by the run, a box
// too small, the tracker giving up).
bool comes_back(const FrameStore& store, const TrackerFactory& trackers, const TrackRun& run,
                const Anchor& anchor, int n, const CheckRules& rules);

} // namespace tools::tracking
