// The region table that vlptv track writes: keyframes as given, tracked frames as grown boxes
// with their keyframe's settings, the base table elsewhere.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "region/region.h"
#include "tools/tables/table.h"
#include "tools/track/engine.h"
#include "tools/track/keyframes.h"

namespace tools::tracking {

// The entry's rectangle for a tracked box: grown by margin percent of its width and height on
// each side, to whole pixels outward, clipped to the picture.
cv::Rect grown_box(const Box& box, double margin, cv::Size picture);

// The margin for a box the engine is `confidence` sure of: the margin asked for when sure,
// growing evenly to twice that when not sure at all.
double unsure_margin(double margin, double confidence);

// The table written: base, with every frame the engine reached (from `first`) replaced: user
// keyframes by their own entry, tracked frames by the box grown by the unsure margin, with the
// settings of the keyframe they were tracked from (keyframes[settings]) or `defaults` (detected
// faces).
Table build_table(const EngineResult& result, int first, const std::vector<Keyframe>& keyframes,
                  const REGION& defaults, double margin, cv::Size picture, Table base);

// Flags the tracked frames (not keyframes) whose written entry covers more than half the
// picture while the tracked box has grown past one and a half times the largest anchor's box
// (or there is no anchor): such a box hides the scene rather than the object. A large object
// the keyframes show large is not flagged for its size.
void flag_large_boxes(EngineResult& result, int first, const Table& table, cv::Size picture);

// Flags the tracked frames (not keyframes) whose written entry leaves out part of the object's
// outline as followed (EngineResult::outlines, inside the picture): more than `left_out` of its
// area. An object turned or tilted out of the trackers' box is left visible there.
void flag_outgrown_boxes(EngineResult& result, int first, const Table& table, cv::Size picture,
                         double left_out = 0.05);

} // namespace tools::tracking
