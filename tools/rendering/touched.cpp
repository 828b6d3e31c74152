/*
 * Works out the pixel box one region entry's effect can read or write. It caps the entry's
 * rectangle and clips it to the picture, widens it left and up for mosaic anchors, then grows it
 * outward to whole chroma blocks. touched_box and whole_touched_box share touched_within and
 * differ only in the caps passed: the plug-in's limits, or INT_MAX. disjoint_parts merges such
 * boxes until none overlap.
 */
#include "tools/rendering/touched.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "tools/tables/limits.h"

namespace tools {
namespace {

Box clipped(int x0, int x1, int y0, int y1, int width, int height)
{
    // Clipping can leave x0 >= x1 when the rectangle lies outside the picture; callers test
    // empty().
    return {std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height)};
}

// Exact for v >= 0, which clipping keeps: down_to(13, 4) = 12 and up_to(13, 4) = 16.
int down_to(int v, int step) { return v / step * step; }
int up_to(int v, int step) { return (v + step - 1) / step * step; }

Box whole_blocks(Box b, int width, int height, int shift_x, int shift_y)
{
    // With shift_x 1, blocks are 2 wide, so x 3..9 becomes 2..10, and the end is then capped at
    // width.
    const int bw = 1 << shift_x, bh = 1 << shift_y;
    return {down_to(b.x0, bw), down_to(b.y0, bh), std::min(up_to(b.x1, bw), width),
            std::min(up_to(b.y1, bh), height)};
}

} // namespace

Box around(const Box& a, const Box& b)
{
    // An empty operand is ignored, so a default {0,0,0,0} does not pull the result to the origin.
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::vector<Box> disjoint_parts(const std::vector<Box>& boxes)
{
    std::vector<Box> parts;
    for (const Box& b : boxes) {
        if (!b.empty()) {
            parts.push_back(b);
        }
    }
    const auto overlap = [](const Box& a, const Box& b) {
        return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    };
    // Each merge removes one box, so the loop ends after at most n - 1 restarts.
    for (size_t i = 0; i < parts.size();) {
        size_t j = i + 1;
        // Strict comparisons: boxes that only share an edge stay separate parts.
        while (j < parts.size() && !overlap(parts[i], parts[j])) {
            j++;
        }
        if (j == parts.size()) {
            i++;
            continue;
        }
        // The joined box may now overlap one already passed: start over.
        parts[i] = around(parts[i], parts[j]);
        parts.erase(parts.begin() + static_cast<ptrdiff_t>(j));
        i = 0;
    }
    return parts;
}

bool runs_effect(const REGION& e)
{
    // A disabled entry never touches pixels, whatever its other flags.
    if (!(e.flags & REGION_ENABLE)) {
        return false;
    }
    // Mosaic needs a nonzero cell and blur a positive level; black and invert count on their flag
    // alone.
    return ((e.flags & REGION_MOSAIC) && e.cell != 0) ||
           ((e.flags & REGION_BLUR) && e.blur_level > 0) || (e.flags & REGION_BLACK) ||
           (e.flags & REGION_INVERT);
}

namespace {

// Where the rectangle and the mosaic end at the latest.
struct Caps {
    int x_end, y_end, mosaic_x_end, mosaic_y_end;
};

Box touched_within(const REGION& e, int width, int height, int shift_x, int shift_y,
                   const Caps& caps)
{
    if (!runs_effect(e)) {
        return {};
    }
    // The rectangle as the plug-in forms it: its end capped at the reach, its start as it is.
    const int x0 = e.x, y0 = e.y;
    // The start is not clamped: an entry starting past the cap gives x1 < x0, an empty box.
    const int x1 = std::min(x0 + e.width, caps.x_end);
    const int y1 = std::min(y0 + e.height, caps.y_end);
    Box box = clipped(x0, x1, y0, y1, width, height);
    if ((e.flags & REGION_MOSAIC) && e.cell != 0) {
        // Every square takes the value of its top-left pixel, which may lie above or to the
        // left of the rectangle.
        const Box squares = clipped(x0, std::min(x1, caps.mosaic_x_end), y0,
                                    std::min(y1, caps.mosaic_y_end), width, height);
        if (!squares.empty()) {
            // The square size is the cell's magnitude. With squares.x0 = 13 and cell 8, box.x0
            // becomes at most 8.
            const int cell = std::abs(static_cast<int>(e.cell));
            box.x0 = std::min(box.x0, down_to(squares.x0, cell));
            box.y0 = std::min(box.y0, down_to(squares.y0, cell));
        }
    }
    // Tested before snapping, so an empty rectangle is not grown into a whole block.
    if (box.empty()) {
        return {};
    }
    return whole_blocks(box, width, height, shift_x, shift_y);
}

} // namespace

Box touched_box(const REGION& e, int width, int height, int shift_x, int shift_y)
{
    return touched_within(e, width, height, shift_x, shift_y,
                          {reach_x_end, reach_y_end, mosaic_x_end, mosaic_y_end});
}

Box whole_touched_box(const REGION& e, int width, int height, int shift_x, int shift_y)
{
    // With INT_MAX caps, each min keeps the entry's own end, and the picture edge alone clips it.
    constexpr int none = std::numeric_limits<int>::max();
    return touched_within(e, width, height, shift_x, shift_y, {none, none, none, none});
}

Box largest_touched_box(int width, int height, int shift_x, int shift_y)
{
    // The full reachable rectangle from the origin, clipped and snapped, bounds every entry's
    // touched_box.
    return whole_blocks(clipped(0, reach_x_end, 0, reach_y_end, width, height), width, height,
                        shift_x, shift_y);
}

} // namespace tools
