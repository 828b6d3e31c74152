// What the engine says of each frame: the box, the keyframe whose settings it takes, and why
// the frame is worth a look.
#pragma once

#include <string>
#include <vector>

#include "tools/track/box.h"
#include "tools/track/runs.h"

namespace tools::tracking {

// Why a frame is worth a look; a frame may have several.
enum Flag : unsigned {
    flag_disagree = 1u << 0,    // both directions reached it and their boxes differ
    flag_cut = 1u << 1,         // a new shot starts on it
    flag_lost = 1u << 2,        // a tracker gave up on or before it: one direction only
    flag_one_way = 1u << 3,     // the other direction stopped at a cut: one direction only
    flag_not_reached = 1u << 4, // no track reached it: it keeps its entry from the base table
};
// "tracks disagree, cut" in the order above; flag_one_way reads "one direction".
std::string flag_names(unsigned flags);

// One frame's outcome.
struct FrameResult {
    bool reached = false;
    bool keyframe = false; // a user keyframe: box exactly as given
    Box box;               // the tracked box (no margin), video pixels
    int settings = -1;     // from the anchor whose track decided the frame
    unsigned flags = 0;
};

struct EngineResult {
    std::vector<FrameResult> frames; // first..last of the store
    std::vector<Anchor> anchors;     // the keyframes and the detections tracks started from
};

} // namespace tools::tracking
