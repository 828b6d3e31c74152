// What the engine says of each frame: the box, the keyframe whose settings it takes, how sure
// it is of the box, and why a frame is worth a look.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/track/box.h"
#include "tools/track/runs.h"

namespace tools::tracking {

// Why a frame is worth a look; a frame may have several.
enum Flag : unsigned {
    flag_lost = 1u << 0,            // no tracker follows anything there: the box is guessed
    flag_cut = 1u << 1,             // a new shot starts on it
    flag_one_way = 1u << 2,         // followed one way only (the other stopped at a cut), unsure
    flag_looks_different = 1u << 3, // the box's content looks little like the object
    flag_disagree = 1u << 4,        // the trackers, or the two directions, follow different things
    flag_other_object = 1u << 5,    // followed there and back it comes out elsewhere
    flag_large = 1u << 6,           // the written box covers more than half the picture
    flag_not_reached = 1u << 7,     // no track reached it: it keeps its entry from the base table
    flag_outgrown = 1u << 8,        // the object's outline reaches past the written box
    flag_crossing = 1u << 9,        // another person's head box overlaps this one (--faces)
};
// "lost, cut" in the order above: "lost", "cut", "one direction", "looks different",
// "trackers disagree", "other object?", "box over half the picture", "not reached",
// "object outside the box", "heads overlap".
std::string flag_names(unsigned flags);

// One frame's outcome.
struct FrameResult {
    bool reached = false;
    bool keyframe = false; // a user keyframe: box exactly as given
    Box box;               // the tracked box (no margin), video pixels
    int settings = -1;     // from the anchor whose track decided the frame
    unsigned flags = 0;
    // What fell below the lower bar of a frame next to flagged ones (MergeRules): flagged too
    // where it adjoins a flagged frame.
    unsigned weak_flags = 0;
    // How sure the engine is of the box, 0 to 1; the written margin grows as it falls.
    double confidence = 1;
};

struct EngineResult {
    std::vector<FrameResult> frames; // first..last of the store
    std::vector<Anchor> anchors;     // the keyframes and the detections tracks started from
    // Per frame as frames: where the object's outline, followed from the nearer anchor (or the
    // other), reaches: the anchor's box as the object turned, tilted or stretched; unknown
    // where it was not followed.
    std::vector<std::optional<Box>> outlines;
};

} // namespace tools::tracking
