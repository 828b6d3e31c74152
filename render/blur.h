// Which implementation the blur pass runs. Every path gives the same bytes; AUTO takes AVX2
// where the processor has it.
#pragma once

enum {
    BLUR_PATH_AUTO = 0,
    BLUR_PATH_GENERIC = 1,
    BLUR_PATH_AVX2 = 2,
};

extern int blur_path;

// The path AUTO resolves to on this processor.
int blur_auto_path(void);
