// Pictures turned the way their display matrix asks, for containers that cannot store the
// matrix: the turn ffmpeg applies when it plays such a video, done on the pixels.
#pragma once

#include <cstdint>
#include <string>

#include "tools/video/av.h"

namespace tools {

enum class Turn {
    none,
    clockwise,     // a quarter turn clockwise
    anticlockwise, // a quarter turn anticlockwise
    transpose,     // rows become columns (a quarter turn anticlockwise, then flipped upside down)
    antitranspose, // the other diagonal (a quarter turn clockwise, then flipped upside down)
    half,          // half a turn
    mirror,        // left and right swapped
    upside_down,   // top and bottom swapped
};

// The turn that shows a picture as matrix (a display matrix, or nullptr) asks, as ffmpeg
// chooses it; degrees gets the rotation the matrix states. Nothing turns for an angle that
// is no multiple of 90 degrees: turnable() says so.
Turn turn_for(const int32_t* matrix, double& degrees);
bool turnable(double degrees);
// Whether the turn swaps width and height.
bool swaps_sides(Turn turn);

// The format of format's pictures once turned: the same, or for a quarter turn of subsampled
// chroma, the one with the subsampling swapped (4:2:2 -> 4:4:0); AV_PIX_FMT_NONE when there is
// none.
AVPixelFormat turned_format(AVPixelFormat format, Turn turn);

// out (allocated in turned_format, with the turned size) := in turned.
void turn_picture(const AVFrame* in, Turn turn, AVFrame* out);

} // namespace tools
