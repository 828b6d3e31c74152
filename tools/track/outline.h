// The object's outline followed as it turns: points on the object in the anchor's box are
// followed from frame to frame (pyramidal Lucas-Kanade, each point checked by following it back)
// and the plane through them fitted (a homography, RANSAC); the anchor's box carried by that fit
// is where the object now reaches. The trackers keep the box's first proportions; this sees an
// object that turns, tilts or stretches out of them.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "tools/track/box.h"
#include "tools/track/frame_store.h"

namespace tools::tracking {

struct OutlineRules {
    // Points sought in the anchor's box, and the fewest that still make a fit.
    int most_points = 160;
    int fewest_points = 12;
    // A point whose way back lands this far (tracker pixels) from where it started is dropped.
    double back_error = 1.0;
    // RANSAC's reprojection threshold, tracker pixels; the share of the points that must agree.
    double fit_error = 2.0;
    double fit_share = 0.6;
    // The points that agree must spread over this share of the anchor's box at least.
    double least_spread = 0.2;
};

// The bounding box (video pixels) of the anchor's box carried along on each frame from `from`
// (exclusive) towards `to` (inclusive) in direction step: element k is frame
// from + step (k + 1). Empty where the fit is lost (too few points agree, or the carried box
// folds over or shrinks or grows past all likelihood), and on every frame after. Throws
// Stopped (schedule.h) once stop is set.
std::vector<std::optional<Box>> follow_outline(const FrameStore& store, int from, const Box& box,
                                               int to, int step, const std::atomic<bool>& stop,
                                               const OutlineRules& rules = {});

} // namespace tools::tracking
