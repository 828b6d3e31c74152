// Region entries for tests, shared by the editing sessions and the command-line tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "region/region.h"

namespace test {

inline REGION region(int x, int y, int width, int height, int cell, int blur_level, uint32_t flags)
{
    return REGION{static_cast<int16_t>(x),
                  static_cast<int16_t>(y),
                  static_cast<int16_t>(width),
                  static_cast<int16_t>(height),
                  static_cast<int16_t>(cell),
                  static_cast<int16_t>(blur_level),
                  flags};
}

// A table for a 96 x 72 clip that uses each effect on one frame: 0 black, 1 inversion,
// 2 mosaic with 6-pixel cells, 3 two blur passes, 4 mosaic then inversion, 5 a black fill
// that is not enabled, 6 a black box running past the right and bottom edges. The other
// entries are zero (disabled).
inline std::vector<REGION> every_effect_table()
{
    const uint32_t on = REGION_ENABLE;
    std::vector<REGION> table(REGION_TABLE_SIZE, REGION{});
    table[0] = region(10, 8, 30, 20, 8, 1, on | REGION_BLACK);
    table[1] = region(20, 10, 40, 30, 8, 1, on | REGION_INVERT);
    table[2] = region(5, 5, 50, 40, 6, 1, on | REGION_MOSAIC);
    table[3] = region(30, 20, 40, 30, 8, 2, on | REGION_BLUR);
    table[4] = region(0, 0, 24, 24, 4, 1, on | REGION_MOSAIC | REGION_INVERT);
    table[5] = region(10, 10, 40, 40, 8, 1, REGION_BLACK);
    table[6] = region(80, 50, 40, 40, 8, 1, on | REGION_BLACK);
    return table;
}

} // namespace test

inline bool operator==(const REGION& a, const REGION& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.cell == b.cell && a.blur_level == b.blur_level && a.flags == b.flags;
}

inline std::ostream& operator<<(std::ostream& out, const REGION& e)
{
    return out << "{x " << e.x << ", y " << e.y << ", width " << e.width << ", height " << e.height
               << ", cell " << e.cell << ", blur " << e.blur_level << ", flags " << e.flags << "}";
}
