// Indices of the settings window's controls, in the order of the host's track and check arrays.
#pragma once

enum {
    TRACK_X = 0,
    TRACK_Y = 1,
    TRACK_WIDTH = 2,
    TRACK_HEIGHT = 3,
    TRACK_CELL = 4,
    TRACK_BLUR_LEVEL = 5,
    TRACK_N = 6,
};

// The sliders' ranges, by the indices above: the one definition the descriptor gives the host
// and the tools check entries against.
constexpr int TRACK_MIN[TRACK_N] = {0, 0, 10, 10, 2, 1};
constexpr int TRACK_MAX[TRACK_N] = {640, 480, 300, 300, 16, 10};

enum {
    CHECK_WRITE = 0,
    CHECK_AUTO_WRITE = 1,
    CHECK_AUTO_READ = 2,
    CHECK_PREVIEW = 3,
    CHECK_SHOW_REGION = 4,
    // Checks CHECK_FIRST_FLAG + k mirror bit k of a region's flags.
    CHECK_FIRST_FLAG = 5,
    CHECK_ENABLE = 5,
    CHECK_MOSAIC = 6,
    CHECK_BLUR = 7,
    CHECK_BLACK = 8,
    CHECK_INVERT = 9,
    CHECK_N = 10,
};
