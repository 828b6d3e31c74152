// Masking with the plug-in's caps lifted (--whole): an entry's rectangle anywhere in the
// picture, up to its edges, with the plug-in's own effect functions doing the pixel work in
// the plug-in's order (mosaic, the blur passes, black fill, inversion). What they are handed:
//
// - the mosaic, which never reaches its own column 639 or row 479, a part of the picture at a
//   time, copied into a view whose origin lies on a multiple of the cell, so that its squares
//   fall on the picture's grid, and small enough that the part lies within the mosaic's reach;
//   for a cell wider (taller) than that reach, a view of the square's anchor followed by a
//   stretch of the square's pixels;
// - the blur, the black fill and the inversion, which cap nothing themselves, the rectangle
//   where it lies in the picture, with a scratch image of the same stride.
//
// The result is the plug-in's own for the same rectangle in a picture moved by a multiple of
// the cell: pixels the plug-in's caps keep it from are masked as the rest.
#pragma once

#include <vector>

#include "host/host.h"
#include "region/region.h"
#include "tools/rendering/touched.h"

namespace tools {

// Reusable buffers of one thread's masking.
struct WholeScratch {
    std::vector<PIXEL_YC> view; // the mosaic's view
    std::vector<PIXEL_YC> temp; // the blur's scratch image
};

// Masks entry e with the caps lifted in the width x height picture of host pixels at picture
// (rows stride pixels apart, stride >= width). fp gives the host's conversions for the
// inversion. Reads and writes only whole_touched_box(e, width, height, 0, 0).
void mask_whole(FILTER* fp, const REGION& e, PIXEL_YC* picture, int stride, int width, int height,
                WholeScratch& scratch);

} // namespace tools
