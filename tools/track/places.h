// Two boxes on one frame that lie apart (two things, not one thing at two sizes): where a second
// object comes near the tracked one, a tracker may follow it instead. The box written is the
// one on the keyframes' object, not the box around both: the one that agrees best with the
// object's outline (points on the object followed from the anchors, outline.h) and looks most
// like the keyframes' object. Only where that evidence does not tell the two apart are both
// taken in (the caller's choice, flagged).
#pragma once

#include <vector>

#include "tools/track/box.h"
#include "tools/track/runs.h"

namespace tools::tracking {

// How much a box is the keyframes' object on one frame, by two pieces of evidence: its overlap
// (IoU) with the outline as followed from either anchor (0 where no outline is known, or where
// it lies apart from the box), and its likeness to the keyframes' object (0 when unknown, -1).
double object_evidence(const Sighting& place, const std::vector<Box>& outlines);

// Which of two places holds the keyframes' object (ties go to `first`), and whether the
// evidence says so clearly: the object's outline agrees with the place kept (IoU at least
// `clear_outline`) and its evidence exceeds the other's by `clear_lead` at least. A clear
// choice leaves the box as sure as its own looks make it; an unclear one is a guess.
struct Choice {
    bool first = true;
    bool clear = false;
    // Whether there was evidence at all: a look known for either place, or an outline that
    // does not lie apart from one. Without it two boxes apart may as well be two trackers on
    // one thing.
    bool known = false;
    // Whether the evidence decides: a clear choice, or the looks alone well apart (by
    // clear_lead). Two places alike by every measure (a look-alike, where the outline is lost)
    // are not decided: the tool cannot tell which is the object.
    bool decided = false;
};
Choice choose_object(const Sighting& first, const Sighting& other, const std::vector<Box>& outlines,
                     double clear_outline = 0.5, double clear_lead = 0.3);

// The object's outline on frame n as followed from each run (either may be null), where known.
std::vector<Box> outlines_at(const TrackRun* forward, const TrackRun* backward, int n);

// Whether a tracker of step s follows another thing over part of box: its box apart from box
// (IoU below apart_iou, neither inside the other) but overlapping it. A second object near
// the tracked one. A main tracker not trusted (its box looks unlike the object) is not
// counted: it may follow the background.
bool second_object_near(const Step& s, const Box& box, double apart_iou);

} // namespace tools::tracking
