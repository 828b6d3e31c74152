// The tracking engine of vlptv track: from keyframes (and, with faces, from faces it finds),
// the object followed forward and backward through the frame store by two trackers the factory
// makes (runs.h), the runs between anchors in parallel; the two directions merged into one box
// per frame with how sure the evidence makes the engine of it (merge.h); the unsure frames
// checked once more (check.h). It knows nothing of files or of the region table: boxes are in
// the video's pixels, and each frame says which keyframe's settings it takes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/track/box.h"
#include "tools/track/check.h"
#include "tools/track/frame_store.h"
#include "tools/track/merge.h"
#include "tools/track/result.h"
#include "tools/track/runs.h"
#include "tools/track/tracker.h"

namespace tools::tracking {

class FaceFinder;

struct EngineOptions {
    int threads = 0; // 0: all cores
    TrackerFactory trackers = opencv_tracker;
    // The main tracker, and a second one of another kind beside it (empty for none).
    std::string tracker = "csrt";
    std::string second = "medianflow";
    // Whether boxes are checked against the keyframes' looks.
    bool looks = true;
    // Whether the object's outline is followed from each anchor (outline.h), to see it turn
    // out of the trackers' box.
    bool outlines = true;
    RunRules run_rules;
    MergeRules merge_rules;
    CheckRules check_rules;
    // With faces, detections start tracks where there is no keyframe and restart them when
    // they drift.
    FaceFinder* faces = nullptr;
    int detect_every = 5; // frames between detections while a track runs
    // A detection that overlaps the track less restarts it: the detector's boxes vary by a few
    // pixels from frame to frame, a drifted track or one whose size has crept by 20 percent
    // falls below this.
    double restart_iou = 0.7;
};

// Tracks through the store's frames from the keyframes (in any order, inside the store's range,
// at most one per frame), the runs between them in parallel. progress(done, total) is called on
// this thread now and then. The store's error (a reader's failure) ends it with that error.
EngineResult run_engine(const FrameStore& store, std::vector<Anchor> keyframes,
                        const EngineOptions& options,
                        const std::function<void(int, int)>& progress = {});

} // namespace tools::tracking
