// The region table that vlptv track writes: keyframes as given, tracked frames as grown boxes
// with their keyframe's settings, the base table elsewhere.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "region/region.h"
#include "tools/regions/table.h"
#include "tools/track/engine.h"
#include "tools/track/keyframes.h"

namespace tools::tracking {

// The entry's rectangle for a tracked box: grown by margin percent of its width and height on
// each side, to whole pixels outward, clipped to the picture.
cv::Rect grown_box(const Box& box, double margin, cv::Size picture);

// The table written: base, with every frame the engine reached (from `first`) replaced: user
// keyframes by their own entry, tracked frames by the grown box with the settings of the
// keyframe they were tracked from (keyframes[settings]) or `defaults` (detected faces).
Table build_table(const EngineResult& result, int first, const std::vector<Keyframe>& keyframes,
                  const REGION& defaults, double margin, cv::Size picture, Table base);

} // namespace tools::tracking
