// What of a saved frame the plug-in can read or write: the part of the picture that has to go
// to the host's scale and back. Everything else passes straight from the decoded picture to
// the encoder.
#pragma once

#include <vector>

#include "region/region.h"

namespace tools {

// Columns x0 <= x < x1, rows y0 <= y < y1 of a picture.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// The smallest box holding both a and b (an empty one holds nothing).
Box around(const Box& a, const Box& b);

// Boxes that do not overlap and hold every one of boxes: those that overlap joined into the box
// around them, again until none do; the empty ones left out. Each of boxes lies within one.
std::vector<Box> disjoint_parts(const std::vector<Box>& boxes);

// True when saving a frame with entry e runs an effect that can change a pixel.
bool runs_effect(const REGION& e);

// The box a saved frame with entry e reads and writes in a width x height picture: the
// entry's rectangle with its end capped where the plug-in caps it, within the picture, and
// with the mosaic, the anchors of its squares above and to the left. Grown to whole chroma
// blocks of 1 << shift_x by 1 << shift_y pixels (within the picture), so that every chroma
// sample is converted with all the pixels it covers or not at all. Empty when no effect runs.
Box touched_box(const REGION& e, int width, int height, int shift_x, int shift_y);

// The same with the plug-in's caps lifted (--whole, tools/rendering/whole_mask.h): the
// entry's rectangle anywhere in the picture, up to its edges.
Box whole_touched_box(const REGION& e, int width, int height, int shift_x, int shift_y);

// The largest box touched_box gives for such a picture, whatever the entry.
Box largest_touched_box(int width, int height, int shift_x, int shift_y);

} // namespace tools
