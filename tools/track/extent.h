// Where the object reaches on each tracked frame by its outline (outline.h): the outline as
// followed where it fits the tracked box; where it was lost for a while after it had been seen
// reaching out of the trackers' box (an object turned so far that its points went out of sight),
// the shapes on either side moved and scaled with the tracked box.
#pragma once

#include <optional>
#include <vector>

#include "tools/track/box.h"
#include "tools/track/result.h"

namespace tools::tracking {

// Whether an outline as followed can be the tracked object's: not apart from the tracked box
// (IoU 0.3, see apart()) and of a third to three times its area. A fit gone astray (points
// that slid onto what passes in front) carries the box far off or blows it up.
bool outline_fits(const Box& outline, const Box& tracked);

struct Extent {
    std::optional<Box> box; // video pixels; none where nothing is known
    // The outline was lost here: box is the shapes seen before and after, moved with the
    // tracked box.
    bool carried = false;
};

// Per frame of result (keyframes and frames not reached: nothing). Over a stretch without an
// outline between two frames with one (not across a keyframe, a frame not reached or a cut),
// where either of them leaves more than `left_out` of its area outside the tracked box, the two
// shapes are carried with the tracked box and the box around both taken: the object turned out
// of sight of its points and back. Where the outline is not found again (before a keyframe, a
// cut or the end) nothing says how far the object went on turning: nothing is carried.
std::vector<Extent> object_extents(const EngineResult& result, double left_out = 0.05);

} // namespace tools::tracking
