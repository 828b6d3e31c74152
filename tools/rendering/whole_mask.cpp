#include "tools/rendering/whole_mask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/effects.h"
#include "tools/tables/limits.h"

namespace tools {
namespace {

// One stretch of an axis (columns or rows) that the mosaic is handed at a time. View positions
// 0, 1, ... hold the picture's positions start, start + 1, ...; or, with an anchor, position 0
// holds the anchor and 1, 2, ... the picture's from start on. The mosaic's rectangle covers
// view positions from to to - 1, all of them below the mosaic's reach.
struct Stretch {
    int anchor = -1;
    int start = 0;
    int length = 0;
    int from = 0, to = 0;
    int picture_at(int p) const { return anchor < 0 ? start + p : p == 0 ? anchor : start + p - 1; }
};

// The stretches that cover positions a0 to a1 - 1 (0 <= a0) of an axis with squares of cell
// pixels (cell > 0), for a mosaic whose rectangle ends before reach at the latest.
std::vector<Stretch> stretches(int a0, int a1, int cell, int reach)
{
    std::vector<Stretch> out;
    const int span = reach / cell * cell; // whole squares within the reach
    for (int a = a0; a < a1;) {
        const int anchor = a / cell * cell;
        Stretch s;
        if (span > 0) {
            // The view begins at the square's anchor, on the picture's grid.
            const int b = std::min(a1, anchor + span);
            s = {-1, anchor, b - anchor, a - anchor, b - anchor};
            a = b;
        } else {
            // A square wider than the reach: its anchor, then up to reach - 1 of its pixels.
            const int b = std::min({a1, anchor + cell, a + reach - 1});
            s = {anchor, a, 1 + b - a, 1, 1 + b - a};
            a = b;
        }
        out.push_back(s);
    }
    return out;
}

// Copies the view's row positions of columns (one stretch) out of a picture row, or back into
// it (the rectangle's columns only).
void gather_row(const PIXEL_YC* picture_row, const Stretch& columns, PIXEL_YC* view_row)
{
    if (columns.anchor < 0) {
        std::memcpy(view_row, picture_row + columns.start,
                    static_cast<size_t>(columns.length) * sizeof(PIXEL_YC));
        return;
    }
    view_row[0] = picture_row[columns.anchor];
    std::memcpy(view_row + 1, picture_row + columns.start,
                static_cast<size_t>(columns.length - 1) * sizeof(PIXEL_YC));
}

void scatter_row(const PIXEL_YC* view_row, const Stretch& columns, PIXEL_YC* picture_row)
{
    std::memcpy(picture_row + columns.picture_at(columns.from), view_row + columns.from,
                static_cast<size_t>(columns.to - columns.from) * sizeof(PIXEL_YC));
}

// The plug-in's mosaic over the rectangle, a view at a time.
void mosaic(FILTER* fp, const REGION& e, const Box& r, PIXEL_YC* picture, int stride,
            std::vector<PIXEL_YC>& view)
{
    const int cell = std::abs(static_cast<int>(e.cell));
    const std::vector<Stretch> columns = stretches(r.x0, r.x1, cell, MOSAIC_X_END);
    const std::vector<Stretch> rows = stretches(r.y0, r.y1, cell, MOSAIC_Y_END);
    const auto row_of = [&](int y) { return picture + static_cast<ptrdiff_t>(y) * stride; };
    for (const Stretch& ys : rows) {
        for (const Stretch& xs : columns) {
            view.resize(static_cast<size_t>(xs.length) * ys.length);
            for (int i = 0; i < ys.length; i++) {
                gather_row(row_of(ys.picture_at(i)), xs, view.data() + i * xs.length);
            }
            FILTER_PROC_INFO info{};
            info.ycp_edit = view.data();
            info.w = info.max_w = xs.length;
            info.h = info.max_h = ys.length;
            mosaic_region(fp, &info, xs.from, xs.to, ys.from, ys.to, e.cell);
            for (int i = ys.from; i < ys.to; i++) {
                scatter_row(view.data() + i * xs.length, xs, row_of(ys.picture_at(i)));
            }
        }
    }
}

} // namespace

void mask_whole(FILTER* fp, const REGION& e, PIXEL_YC* picture, int stride, int width, int height,
                WholeScratch& scratch)
{
    if (!runs_effect(e)) {
        return;
    }
    const Box r{std::max<int>(e.x, 0), std::max<int>(e.y, 0), std::min(e.x + e.width, width),
                std::min(e.y + e.height, height)};
    if (r.empty()) {
        return;
    }
    if ((e.flags & REGION_MOSAIC) && e.cell != 0) {
        mosaic(fp, e, r, picture, stride, scratch.view);
    }
    // The other effects on the rectangle where it lies: a picture whose origin is its corner.
    scratch.temp.resize(static_cast<size_t>(stride) * r.height());
    FILTER_PROC_INFO info{};
    info.ycp_edit = picture + static_cast<ptrdiff_t>(r.y0) * stride + r.x0;
    info.ycp_temp = scratch.temp.data();
    info.max_w = stride;
    info.max_h = r.height();
    info.w = r.width();
    info.h = r.height();
    const int w = r.width(), h = r.height();
    if (e.flags & REGION_BLUR) {
        for (int pass = 0; pass < e.blur_level; pass++) {
            blur_region(fp, &info, 0, w, 0, h, BLUR_RADIUS);
        }
    }
    if (e.flags & REGION_BLACK) {
        black_region(fp, &info, 0, w, 0, h);
    }
    if (e.flags & REGION_INVERT) {
        invert_region(fp, &info, 0, w, 0, h);
    }
}

} // namespace tools
