#include "tools/track/box.h"

namespace tools::tracking {

double iou(const Box& a, const Box& b)
{
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0.0;
}

Box enclosing(const Box& a, const Box& b) { return a | b; }

Box blend(const Box& a, const Box& b, double wa)
{
    const double wb = 1.0 - wa;
    return Box(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.width * wa + b.width * wb,
               a.height * wa + b.height * wb);
}

} // namespace tools::tracking
