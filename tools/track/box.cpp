/*
 * Compares and combines cv::Rect2d boxes through OpenCV's & (intersection) and | (enclosing
 * rectangle) operators.
 */
#include "tools/track/box.h"

#include <algorithm>

namespace tools::tracking {

double iou(const Box& a, const Box& b)
{
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0.0;
}

bool apart(const Box& a, const Box& b, double least)
{
    const double smaller = std::min(a.area(), b.area());
    // A 10x10 box inside a 20x20 one has IoU 0.25 yet counts as nested; the smaller > 0 test keeps
    // an empty box from counting as nested.
    const bool nested = smaller > 0 && (a & b).area() >= 0.8 * smaller;
    return !nested && iou(a, b) < least;
}

Box enclosing(const Box& a, const Box& b) { return a | b; }

Box blend(const Box& a, const Box& b, double wa)
{
    const double wb = 1.0 - wa;
    return Box(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.width * wa + b.width * wb,
               a.height * wa + b.height * wb);
}

} // namespace tools::tracking
