#include "tools/track/extent.h"

#include <algorithm>

namespace tools::tracking {

namespace {

// The outline seen around box `was`, moved and scaled as the tracked box went to `now`.
Box carried_over(const Box& outline, const Box& was, const Box& now)
{
    const double sx = now.width / std::max(1e-9, was.width);
    const double sy = now.height / std::max(1e-9, was.height);
    return Box(now.x + (outline.x - was.x) * sx, now.y + (outline.y - was.y) * sy,
               outline.width * sx, outline.height * sy);
}

} // namespace

bool outline_fits(const Box& outline, const Box& tracked)
{
    const double ratio = outline.area() / std::max(1.0, tracked.area());
    return !apart(outline, tracked, 0.3) && ratio >= 1 / 3.0 && ratio <= 3;
}

std::vector<Extent> object_extents(const EngineResult& result, double left_out)
{
    const std::vector<FrameResult>& frames = result.frames;
    const size_t count = frames.size();
    std::vector<Extent> out(count);
    const auto tracked = [&](size_t i) { return frames[i].reached && !frames[i].keyframe; };
    const auto fits = [&](size_t i) {
        return tracked(i) && i < result.outlines.size() && result.outlines[i] &&
               outline_fits(*result.outlines[i], frames[i].box);
    };
    for (size_t i = 0; i < count; i++) {
        if (fits(i)) {
            out[i].box = result.outlines[i];
        }
    }
    // Reaching out of the trackers' box: the outline's shape says the trackers' box is short.
    const auto outgrew = [&](size_t i) {
        const Box& o = *out[i].box;
        return (o & frames[i].box).area() < (1 - left_out) * o.area();
    };
    // The nearest frame with an outline from i, one way: none past a keyframe, a frame not
    // reached or a cut.
    const auto nearest = [&](size_t i, int way) -> std::optional<size_t> {
        for (long j = static_cast<long>(i) + way; j >= 0 && j < static_cast<long>(count);
             j += way) {
            const size_t k = static_cast<size_t>(j);
            if ((frames[way > 0 ? k : k + 1].flags & flag_cut) || !tracked(k)) {
                return std::nullopt;
            }
            if (out[k].box && !out[k].carried) {
                return k;
            }
        }
        return std::nullopt;
    };
    std::vector<Extent> carried(count);
    for (size_t i = 0; i < count; i++) {
        if (!tracked(i) || out[i].box) {
            continue;
        }
        const std::optional<size_t> back = nearest(i, -1), ahead = nearest(i, +1);
        if (!back || !ahead || (!outgrew(*back) && !outgrew(*ahead))) {
            continue;
        }
        carried[i].box =
            enclosing(carried_over(*out[*back].box, frames[*back].box, frames[i].box),
                      carried_over(*out[*ahead].box, frames[*ahead].box, frames[i].box));
        carried[i].carried = true;
    }
    for (size_t i = 0; i < count; i++) {
        if (carried[i].carried) {
            out[i] = carried[i];
        }
    }
    return out;
}

} // namespace tools::tracking
