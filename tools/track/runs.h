// One tracker run: the object followed from an anchor, forward or backward, one frame at a
// time, until a limit, a shot cut, or the tracker loses it.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/track/box.h"
#include "tools/track/frame_store.h"
#include "tools/track/tracker.h"

namespace tools::tracking {

// A frame the tracks start from: the user's box, or a detected face.
struct Anchor {
    int frame = 0;
    Box box;
    bool user = true;  // a user keyframe: written as given
    int settings = -1; // the caller's index for the entry's effects, cell and blur level
};

// One tracker run away from an anchor.
struct TrackRun {
    int start = 0;          // the anchor's frame
    int step = 1;           // +1 forward, -1 backward
    std::vector<Box> boxes; // frames start + step, start + 2 step, ...
    enum class End { limit, cut, lost } end = End::limit;
    int end_frame = 0; // the first frame not reached (past the limit when End::limit)
    // A check on the way found the object elsewhere: the run ends at end_frame, where the next
    // anchor starts.
    std::optional<Anchor> next;
    bool has(int n) const;
    const Box& at(int n) const;
};

// What a run needs besides its anchor.
struct Follow {
    const FrameStore& store;
    const TrackerFactory& trackers;
    std::string tracker;           // the factory's name for the tracker
    const std::atomic<bool>& stop; // once set, a run throws Stopped
    std::atomic<int>& done;        // counts the frames tracked, for progress
    // Called every check_every frames from the anchor (0: never) with the frame and the track's
    // box there; an anchor it returns ends the run on that frame.
    std::function<std::optional<Anchor>(int n, const Box& box)> check;
    int check_every = 0;
};

// Follows the object from anchor `from` towards `limit` (inclusive), one frame at a time in
// the direction step (+1 or -1). The run ends before a shot cut (End::cut at the cut's first
// frame going forward, at the frame before it going backward) and where the tracker gives up
// or its box leaves the picture (End::lost).
TrackRun follow(const Follow& how, const Anchor& from, int limit, int step);

} // namespace tools::tracking
