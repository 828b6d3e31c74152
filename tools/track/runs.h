// One run: the object followed from an anchor, forward or backward, one frame at a time, by two
// trackers of different kinds side by side, each box checked against the keyframes' looks on
// the way; until a limit, a shot cut, or both trackers have lost the object.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/track/box.h"
#include "tools/track/frame_store.h"
#include "tools/track/looks.h"
#include "tools/track/tracker.h"

namespace tools::tracking {

// A frame the tracks start from: the user's box, or a detected face.
struct Anchor {
    int frame = 0;
    Box box;
    bool user = true;  // a user keyframe: written as given
    int settings = -1; // the caller's index for the entry's effects, cell and blur level
};

// What one tracker says of a frame: its box (video pixels) and how much the box's content looks
// like the object on the keyframes (KeyLook's scale; -1 unknown).
struct Sighting {
    Box box;
    double look = -1;
};

// One run's frame: the main tracker's box, and the second tracker's when it has one.
struct Step {
    Sighting main;
    std::optional<Sighting> second;
    // The main tracker's box is taken to be on the object: it looks like it, or nothing said
    // otherwise yet. Once the main tracker's box has looked unlike the object on two frames in
    // a row, it is not trusted until the second tracker's box, looking like the object, puts
    // the main tracker back on it.
    bool trusted = true;
    bool restarted = false; // the main tracker started again from the second's box here
    // The two trackers parted here and the main one, leaping off the course the object had
    // kept, was put back on the second's box: another object may have drawn it away.
    bool leapt = false;
};

// One run away from an anchor.
struct TrackRun {
    int start = 0;           // the anchor's frame
    int step = 1;            // +1 forward, -1 backward
    std::vector<Step> steps; // frames start + step, start + 2 step, ...
    enum class End { limit, cut, lost } end = End::limit;
    int end_frame = 0; // the first frame not reached (past the limit when End::limit)
    // A check on the way found the object elsewhere: the run ends at end_frame, where the next
    // anchor starts.
    std::optional<Anchor> next;
    // The anchor's box carried along by the object's outline (outline.h), frame by frame as
    // steps; empty where the outline was not followed.
    std::vector<std::optional<Box>> outline;
    bool has(int n) const;
    // The outline's box on frame n, when followed there.
    std::optional<Box> outline_at(int n) const;
    const Step& at(int n) const;
};

// The evidence rules of a run.
struct RunRules {
    // A box looks unlike the object below this (on two frames in a row: the tracker is on
    // something else), and like it from `sure` on.
    double unlike = 0.2;
    double sure = 0.4;
    // Two boxes overlapping less than this (IoU), neither inside the other, follow different
    // things.
    double apart = 0.3;
    // A box whose centre lies this far (in the box's sizes) from where the object's course led
    // has leapt: a tracker that jumps onto another object does so.
    double leap = 0.3;
};

// What a run needs besides its anchor.
struct Follow {
    const FrameStore& store;
    const TrackerFactory& trackers;
    std::string tracker;           // the factory's name for the main tracker
    std::string second;            // and for the second; empty for none
    const std::atomic<bool>& stop; // once set, a run throws Stopped
    std::atomic<int>& done;        // counts the frames tracked, for progress
    // The object's look on the anchor and on the keyframe at the run's other end (either may
    // be empty): a box is as like the object as it is like the likelier of the two.
    KeyLook own, far;
    RunRules rules;
    // Called every check_every frames from the anchor (0: never) with the frame and the track's
    // box there; an anchor it returns ends the run on that frame.
    std::function<std::optional<Anchor>(int n, const Box& box)> check;
    int check_every = 0;
};

// Follows the object from anchor `from` towards `limit` (inclusive), one frame at a time in
// the direction step (+1 or -1), with the main tracker and (when named) the second. When one
// tracker loses the object (it gives up, its box leaves the picture, or its box stops looking
// like the object) while the other's box looks like it, the lost one starts again from the
// other's box; so too when the two part and one of them has leapt off the object's course while
// the other kept to it. The run ends before a shot cut (End::cut at the cut's first frame going
// forward, at the frame before it going backward), and where the main tracker gives up with no
// second box to start again from (End::lost).
TrackRun follow(const Follow& how, const Anchor& from, int limit, int step);

// The likeness of box on frame (both in the tracker's pixels) to the likelier of two looks (-1
// when both are empty); b is not asked when a's is `enough` already.
double likeness(const KeyLook& a, const KeyLook& b, const cv::Mat& frame, const Box& box,
                double enough = 1);

} // namespace tools::tracking
