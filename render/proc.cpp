#include "plugin/controls.h"
#include "plugin/descriptor.h"
#include "region/recording.h"
#include "region/region.h"
#include "render/effects.h"
#include "render/reach.h"

// Videos this long do not fit the region table and are left as they are.
#define MAX_FRAME_COUNT REGION_TABLE_SIZE

// Applies the entry's effects in their fixed order, each on the result of the one before.
static void apply_effects(FILTER* fp, FILTER_PROC_INFO* fpip, const REGION* e, int x0, int x1,
                          int y0, int y1)
{
    if (e->flags & REGION_MOSAIC) {
        mosaic_region(fp, fpip, x0, x1, y0, y1, e->cell);
    }
    if (e->flags & REGION_BLUR) {
        for (int pass = 0; pass < e->blur_level; pass++) {
            blur_region(fp, fpip, x0, x1, y0, y1, BLUR_RADIUS);
        }
    }
    if (e->flags & REGION_BLACK) {
        black_region(fp, fpip, x0, x1, y0, y1);
    }
    if (e->flags & REGION_INVERT) {
        invert_region(fp, fpip, x0, x1, y0, y1);
    }
}

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip)
{
    EXFUNC* host = fp->exfunc;
    void* editp = fpip->editp;
    if (host->get_frame_n(editp) >= MAX_FRAME_COUNT) {
        return 1;
    }

    // A frame number the table has no entry for leaves everything as the guard above does.
    const int kept_current = current_frame;
    const int kept_previous = previous_frame;
    const int d = poll_frame_change(fp, fpip);
    if (current_frame < 0 || current_frame >= REGION_TABLE_SIZE) {
        current_frame = kept_current;
        previous_frame = kept_previous;
        return 1;
    }
    if (table_pending) {
        init_region_table(fpip);
        table_pending = 0;
    }
    sync_region_controls(fp, d);
    host->filter_window_update(fp);

    // The entry, not the live controls, decides the picture.
    const REGION* e = &region_table[current_frame];
    const int x0 = e->x;
    const int y0 = e->y;
    int x1 = x0 + e->width;
    int y1 = y0 + e->height;
    if (x1 >= RECT_X_END_CAP) {
        x1 = RECT_X_END_CAP;
    }
    if (y1 >= RECT_Y_END_CAP) {
        y1 = RECT_Y_END_CAP;
    }

    if ((e->flags & REGION_ENABLE) && (host->is_saving(editp) || fp->check[CHECK_PREVIEW])) {
        apply_effects(fp, fpip, e, x0, x1, y0, y1);
    }
    if (!host->is_saving(editp) && fp->check[CHECK_SHOW_REGION]) {
        draw_outline(fp, fpip, x0, x1, y0, y1);
    }
    return 1;
}
