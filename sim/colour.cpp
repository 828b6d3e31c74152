#include "sim/colour.h"

#include <cstddef>

namespace sim {

// Plain loops over the inline conversion, with nothing but the arithmetic in the way of
// vectorising them: x86 has no vector form of the 64-bit multiplications that divide cb, cr and
// g, so GCC keeps these loops scalar.
void rgb_to_yc_row(const unsigned char* rgb, PIXEL_YC* out, int n)
{
    for (ptrdiff_t i = 0; i < n; i++) {
        const unsigned char* p = rgb + 3 * i;
        out[i] = rgb_to_yc(PIXEL{p[2], p[1], p[0]});
    }
}

void yc_to_rgb_row(const PIXEL_YC* in, unsigned char* rgb, int n)
{
    for (ptrdiff_t i = 0; i < n; i++) {
        const PIXEL p = yc_to_rgb(in[i]);
        unsigned char* q = rgb + 3 * i;
        q[0] = p.r;
        q[1] = p.g;
        q[2] = p.b;
    }
}

} // namespace sim
