// Boxes in the video's pixels, and how two of them compare and combine.
#pragma once

#include <opencv2/core.hpp>

namespace tools::tracking {

// A box at sub-pixel precision.
using Box = cv::Rect2d;

// Intersection over union; 0 when both are empty.
double iou(const Box& a, const Box& b);
// True when the two boxes overlap less than `least` (IoU) and neither lies mostly (four fifths)
// in the other: two trackers on different things, not on one thing at different sizes.
bool apart(const Box& a, const Box& b, double least);
Box enclosing(const Box& a, const Box& b);
// a weighted wa, b weighted 1 - wa, field by field.
Box blend(const Box& a, const Box& b, double wa);

} // namespace tools::tracking
