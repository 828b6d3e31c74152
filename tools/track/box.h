// Boxes in the video's pixels, and how two of them compare and combine.
#pragma once

#include <opencv2/core.hpp>

namespace tools::tracking {

// A box at sub-pixel precision.
using Box = cv::Rect2d;

// Intersection over union; 0 when both are empty.
double iou(const Box& a, const Box& b);
Box enclosing(const Box& a, const Box& b);
// a weighted wa, b weighted 1 - wa, field by field.
Box blend(const Box& a, const Box& b, double wa);

} // namespace tools::tracking
