// The region table that vlptv track writes: keyframes as given, tracked frames as grown boxes
// with their keyframe's settings, the base table elsewhere.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "region/region.h"
#include "tools/tables/table.h"
#include "tools/track/engine.h"
#include "tools/track/extent.h"
#include "tools/track/keyframes.h"

namespace tools::tracking {

// The entry's rectangle for a tracked box: grown by margin percent of its width and height on
// each side, to whole pixels outward, clipped to the picture.
cv::Rect grown_box(const Box& box, double margin, cv::Size picture);

// Trackers drift with every frame they follow: a box tracked both ways between two anchors of
// one shot, next to one of them, is given a quarter of the margin asked for, one `drift_frames`
// or more from both the whole margin, evenly in between; a box tracked one way only (before the
// first anchor, after the last, next to a cut) the whole margin.
constexpr int drift_frames = 60;
double drift_share(int frames_from_anchor);

// The margin (percent of the tracked box's size, each side) of a frame `frames_from_anchor`
// away from the nearest anchor that the engine is `confidence` sure of: the drift's share of
// `margin` when sure, growing evenly to twice `margin` as the confidence falls to 0 (as before
// the drift was known: a box the evidence doubts may be off by more than any drift).
double frame_margin(double margin, double confidence, int frames_from_anchor);

// The box a tracked frame's entry is grown from: the tracked box, and where the object reaches
// by its outline (extent.h) when that is known: an object turned out of the trackers' box.
Box written_box(const Box& tracked, const Extent& extent);

// The table written: base, with every frame the engine reached (from `first`) replaced: user
// keyframes by their own entry, tracked frames by the written box (written_box) grown by the
// frame's margin of the tracked box's size (frame_margin), with the
// settings of the keyframe they were tracked from (keyframes[settings]) or `defaults` (detected
// faces). The table holds length entries (more than a region file holds with --whole).
Table build_table(const EngineResult& result, int first, const std::vector<Keyframe>& keyframes,
                  const REGION& defaults, double margin, cv::Size picture, Table base,
                  size_t length = REGION_TABLE_SIZE);

// Flags the tracked frames (not keyframes) whose written entry covers more than half the
// picture while the tracked box has grown past one and a half times the largest anchor's box
// (or there is no anchor): such a box hides the scene rather than the object. A large object
// the keyframes show large is not flagged for its size.
void flag_large_boxes(EngineResult& result, int first, const Table& table, cv::Size picture);

// Flags the tracked frames whose written entry leaves out more than `left_out` of the area
// (inside the picture) the object reaches by its outline (object_extents): an object turned or
// tilted out of the trackers' box is left visible there.
void flag_outgrown_boxes(EngineResult& result, int first, const Table& table, cv::Size picture,
                         double left_out = 0.05);

} // namespace tools::tracking
