// How far the processing reaches into a frame, whatever the frame's size: the rectangle's end
// column and row are capped at 864 and 576, and the mosaic never reaches column 639 or row 479.
// Also read by the tools, which warn about entries that reach past these.
#pragma once

#define RECT_X_END_CAP 864
#define RECT_Y_END_CAP 576
#define MOSAIC_X_END 639
#define MOSAIC_Y_END 479
