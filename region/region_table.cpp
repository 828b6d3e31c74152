/*
 * Holds one region entry per frame and the frame-tracking state; func_proc calls init_region_table
 * once while table_pending is 1, which fills every entry with the same default.
 */
#include "region/region.h"

REGION region_table[REGION_TABLE_SIZE];

int current_frame = 0;
int previous_frame = 0;
int table_pending = 1;

void init_region_table(FILTER_PROC_INFO* fpip)
{
    // The default rectangle is the middle third of the frame; for example, a 1920-wide frame gives
    // x 640 and width 640.
    const int w3 = fpip->w / 3;
    const int h3 = fpip->h / 3;
    REGION fill;
    fill.x = (int16_t)w3;
    fill.y = (int16_t)h3;
    fill.width = (int16_t)w3;
    fill.height = (int16_t)h3;
    fill.cell = 4;
    fill.blur_level = 1;
    fill.flags = REGION_ENABLE;
    for (int i = 0; i < REGION_TABLE_SIZE; i++) {
        region_table[i] = fill;
    }
}
