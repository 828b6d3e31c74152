#include "region/recording.h"

#include <limits.h>

#include "plugin/controls.h"
#include "region/region.h"

int poll_frame_change(FILTER* fp, FILTER_PROC_INFO* fpip)
{
    current_frame = fp->exfunc->get_frame(fpip->editp);
    // Taken wide: a frame number far outside the table (a call that func_proc then turns away)
    // must not overflow. Only the sign is read.
    const long long wide = (long long)current_frame - previous_frame;
    const int d = wide > INT_MAX ? INT_MAX : wide < INT_MIN ? INT_MIN : (int)wide;
    if (d != 0) {
        previous_frame = current_frame;
    }
    return d;
}

// Track i mirrors the i-th 16-bit field of the entry.
static int16_t* entry_field(REGION* e, int i)
{
    int16_t* fields[TRACK_N] = {&e->x, &e->y, &e->width, &e->height, &e->cell, &e->blur_level};
    return fields[i];
}

static void load_entry(FILTER* fp, REGION* e)
{
    for (int i = 0; i < TRACK_N; i++) {
        fp->track[i] = *entry_field(e, i);
    }
    for (int k = 0; k < REGION_FLAG_COUNT; k++) {
        fp->check[CHECK_FIRST_FLAG + k] = (int)((e->flags >> k) & 1u);
    }
}

static int controls_differ(FILTER* fp, REGION* e)
{
    for (int i = 0; i < TRACK_N; i++) {
        if (fp->track[i] != *entry_field(e, i)) {
            return 1;
        }
    }
    for (int k = 0; k < REGION_FLAG_COUNT; k++) {
        if ((fp->check[CHECK_FIRST_FLAG + k] != 0) != (int)((e->flags >> k) & 1u)) {
            return 1;
        }
    }
    return 0;
}

// Keeps the low 16 bits of each track; flags get only the five meaningful bits.
static void store_entry(FILTER* fp, REGION* e)
{
    for (int i = 0; i < TRACK_N; i++) {
        *entry_field(e, i) = (int16_t)fp->track[i];
    }
    uint32_t flags = 0;
    for (int k = 0; k < REGION_FLAG_COUNT; k++) {
        if (fp->check[CHECK_FIRST_FLAG + k] != 0) {
            flags |= 1u << k;
        }
    }
    e->flags = flags;
}

void sync_region_controls(FILTER* fp, int d)
{
    REGION* e = &region_table[current_frame];
    int* check = fp->check;
    if (d < 0 && check[CHECK_AUTO_READ] != 0) {
        check[CHECK_WRITE] = 0;
    }
    if (d != 0 && check[CHECK_WRITE] == 0) {
        load_entry(fp, e);
    }
    if (check[CHECK_WRITE] == 0 && check[CHECK_AUTO_WRITE] != 0 && controls_differ(fp, e)) {
        check[CHECK_WRITE] = 1;
    }
    if (check[CHECK_WRITE] != 0) {
        store_entry(fp, e);
    }
}
