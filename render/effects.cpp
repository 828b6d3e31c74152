#include <stddef.h>
#include <string.h>

#include "render/effects.h"
#include "render/reach.h"

int clip_to_buffer(const FILTER_PROC_INFO* fpip, int* x0, int* x1, int* y0, int* y1)
{
    if (*x0 < 0) {
        *x0 = 0;
    }
    if (*y0 < 0) {
        *y0 = 0;
    }
    if (*x1 > fpip->max_w) {
        *x1 = fpip->max_w;
    }
    if (*y1 > fpip->max_h) {
        *y1 = fpip->max_h;
    }
    return *x0 < *x1 && *y0 < *y1;
}

static PIXEL_YC* pixel_at(FILTER_PROC_INFO* fpip, int x, int y)
{
    return fpip->ycp_edit + (ptrdiff_t)y * fpip->max_w + x;
}

void mosaic_region(FILTER*, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1, int cell)
{
    if (x1 >= MOSAIC_X_END + 1) {
        x1 = MOSAIC_X_END;
    }
    if (y1 >= MOSAIC_Y_END + 1) {
        y1 = MOSAIC_Y_END;
    }
    if (cell == 0 || !clip_to_buffer(fpip, &x0, &x1, &y0, &y1)) {
        return;
    }
    // cell comes from a 16-bit field. With x >= 0, x / cell * cell is the same for -cell.
    const int c = cell < 0 ? -cell : cell;
    for (int y = y0; y < y1; y++) {
        PIXEL_YC* row = pixel_at(fpip, 0, y);
        // Rows of one square come out alike: after the first, copy the row above.
        if (y > y0 && y / c == (y - 1) / c) {
            memcpy(row + x0, row - fpip->max_w + x0, (size_t)(x1 - x0) * sizeof(PIXEL_YC));
            continue;
        }
        const PIXEL_YC* anchor_row = pixel_at(fpip, 0, y / c * c);
        // One square at a time: every pixel of a square's stretch of the row takes its anchor.
        int x = x0;
        while (x < x1) {
            const int anchor = x / c * c;
            const int end = anchor + c < x1 ? anchor + c : x1;
            const PIXEL_YC value = anchor_row[anchor];
            for (; x < end; x++) {
                row[x] = value;
            }
        }
    }
}

void black_region(FILTER*, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1)
{
    if (!clip_to_buffer(fpip, &x0, &x1, &y0, &y1)) {
        return;
    }
    for (int y = y0; y < y1; y++) {
        memset(pixel_at(fpip, x0, y), 0, (size_t)(x1 - x0) * sizeof(PIXEL_YC));
    }
}

// Inverts a and b (either may be null) in 8-bit RGB. Both are converted before either is
// written back, so a pixel given twice ends up inverted once.
static void invert_pixels(FILTER* fp, PIXEL_YC* a, PIXEL_YC* b)
{
    PIXEL rgb[2];
    PIXEL_YC* pixels[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        if (pixels[i] != NULL) {
            fp->exfunc->yc2rgb(&rgb[i], pixels[i], 1);
            rgb[i].b = (unsigned char)(255 - rgb[i].b);
            rgb[i].g = (unsigned char)(255 - rgb[i].g);
            rgb[i].r = (unsigned char)(255 - rgb[i].r);
        }
    }
    for (int i = 0; i < 2; i++) {
        if (pixels[i] != NULL) {
            fp->exfunc->rgb2yc(pixels[i], &rgb[i], 1);
        }
    }
}

void invert_region(FILTER* fp, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1)
{
    if (!clip_to_buffer(fpip, &x0, &x1, &y0, &y1)) {
        return;
    }
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            invert_pixels(fp, pixel_at(fpip, x, y), NULL);
        }
    }
}

// The outline's pixel at (x, y), or null where that lies outside the buffer.
static PIXEL_YC* outline_pixel(FILTER_PROC_INFO* fpip, int x, int y)
{
    if (x < 0 || y < 0 || x >= fpip->max_w || y >= fpip->max_h) {
        return NULL;
    }
    return pixel_at(fpip, x, y);
}

void draw_outline(FILTER* fp, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1)
{
    // Only the stretches inside the buffer are visited; rows y0 and y1 (columns x0 and x1)
    // are each left out where they fall outside it.
    const int from_x = x0 < 0 ? 0 : x0;
    const int to_x = x1 < fpip->max_w ? x1 : fpip->max_w;
    for (int c = from_x; c < to_x; c++) {
        invert_pixels(fp, outline_pixel(fpip, c, y0), outline_pixel(fpip, c, y1));
    }
    const int from_y = y0 < 0 ? 0 : y0;
    const int to_y = y1 < fpip->max_h ? y1 : fpip->max_h;
    for (int r = from_y; r < to_y; r++) {
        invert_pixels(fp, outline_pixel(fpip, x0, r), outline_pixel(fpip, x1, r));
    }
}
