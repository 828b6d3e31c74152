// The headless host's first colour conversion: 64-bit coefficients in millionths and a rounded
// division per channel. sim/colour.h must give exactly these bytes for every input; the tests
// compare the two.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/host.h"

namespace reference {

// Rounds n / d to nearest, halves away from zero; d > 0.
inline int64_t divide_rounded(int64_t n, int64_t d)
{
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// Coefficients in millionths.
constexpr int64_t million = 1000000;

inline unsigned char to_byte(int64_t millionths_of_host_scale)
{
    const int64_t v = divide_rounded(millionths_of_host_scale * 255, 4096 * million);
    return static_cast<unsigned char>(std::clamp<int64_t>(v, 0, 255));
}

inline PIXEL_YC rgb_to_yc(PIXEL p)
{
    const int64_t r = p.r, g = p.g, b = p.b;
    const auto scale = [](int64_t millionths) {
        return static_cast<short>(divide_rounded(millionths * 4096, 255 * million));
    };
    return PIXEL_YC{scale(299000 * r + 587000 * g + 114000 * b),
                    scale(-168736 * r - 331264 * g + 500000 * b),
                    scale(500000 * r - 418688 * g - 81312 * b)};
}

inline PIXEL yc_to_rgb(PIXEL_YC p)
{
    const int64_t y = p.y * million, cb = p.cb, cr = p.cr;
    return PIXEL{to_byte(y + 1772000 * cb), to_byte(y - 344136 * cb - 714136 * cr),
                 to_byte(y + 1402000 * cr)};
}

} // namespace reference
