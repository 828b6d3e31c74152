// The four effects that hide a rectangle of the host's working image, and the outline.
//
// Every effect takes the rectangle as x0, x1, y0, y1: columns x0 <= x < x1, rows y0 <= y < y1.
// Whatever the rectangle, an effect touches only pixels inside the host's buffer
// (0 <= x < max_w, 0 <= y < max_h): the part outside is left out.
#pragma once

#include "host/host.h"

// Gives each pixel the value of the top-left pixel of its cell x cell square, on a grid
// anchored at the image's origin. The end column and row are clamped to 639 and 479 first. A
// cell of 0 changes nothing; a negative cell acts as its absolute value.
void mosaic_region(FILTER* fp, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1, int cell);

// The radius of every blur pass the processing runs.
#define BLUR_RADIUS 3

// One pass of a (2 radius + 1)^2 box average over the rectangle's interior (the rectangle less
// a band of radius pixels), through ycp_temp. Averages truncate toward zero.
void blur_region(FILTER* fp, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1, int radius);

// Sets y, cb and cr of every pixel to 0.
void black_region(FILTER* fp, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1);

// Inverts every pixel in 8-bit RGB through the host's conversions, one pixel at a time.
void invert_region(FILTER* fp, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1);

// Marks the rectangle: inverts its first row and the row below its last, over its columns,
// and its first column and the column right of its last, over its rows.
void draw_outline(FILTER* fp, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1);

// Clips a rectangle to the host's buffer. Returns 0 when nothing of it is left.
int clip_to_buffer(const FILTER_PROC_INFO* fpip, int* x0, int* x1, int* y0, int* y1);
