// Colour conversion between 8-bit RGB and the host's YCbCr scale, as the headless host offers it
// through yc2rgb and rgb2yc.
//
// BT.601 full range: y = 4096/255 * (0.299 r + 0.587 g + 0.114 b), so black is 0 and white 4096;
// cb and cr are the BT.601 colour differences on the same scale, -2048..2048. Integer arithmetic
// only, rounded to nearest, so that every build (x86-64, i686 under Wine) gives the same bytes;
// an 8-bit colour converted to the host's scale and back comes out unchanged.
#pragma once

#include "host/host.h"

namespace sim {

PIXEL_YC rgb_to_yc(PIXEL p);
PIXEL yc_to_rgb(PIXEL_YC p);

} // namespace sim
