// The per-frame region table, the frame numbers shared by processing and the window, and the
// region file that holds a raw image of the table.
#pragma once

#include <stdint.h>

#include "host/host.h"

// One frame's rectangle and effect choice. This exact layout is also the record of the region
// file: 16 bytes, little-endian, no gaps.
struct REGION {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t cell;
    int16_t blur_level;
    uint32_t flags;
};
static_assert(sizeof(REGION) == 16);
static_assert(offsetof(REGION, x) == 0 && offsetof(REGION, y) == 2);
static_assert(offsetof(REGION, width) == 4 && offsetof(REGION, height) == 6);
static_assert(offsetof(REGION, cell) == 8 && offsetof(REGION, blur_level) == 10);
static_assert(offsetof(REGION, flags) == 12);

// Bits of REGION::flags; bit k is mirrored by check CHECK_FIRST_FLAG + k. Higher bits carry no
// meaning: they are written as zero and ignored when read.
#define REGION_ENABLE 0x01u
#define REGION_MOSAIC 0x02u
#define REGION_BLUR 0x04u
#define REGION_BLACK 0x08u
#define REGION_INVERT 0x10u
#define REGION_FLAG_COUNT 5

#define REGION_TABLE_SIZE 10000
#define REGION_FILE_BYTES (REGION_TABLE_SIZE * (int)sizeof(REGION))

extern REGION region_table[REGION_TABLE_SIZE];

// Shared by the processing call and the window callback.
extern int current_frame;
extern int previous_frame;
extern int table_pending;

// Fills every entry with the middle third of the image (w and h of fpip), cell 4, one blur pass,
// effects enabled with none chosen.
void init_region_table(FILTER_PROC_INFO* fpip);

// Both return nonzero on success. A failed save leaves any previous file at path as it was; a
// failed load leaves region_table as it was.
int save_region_file(const char* path);
int load_region_file(const char* path);
