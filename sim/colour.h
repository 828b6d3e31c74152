// Colour conversion between 8-bit RGB and the host's YCbCr scale, as the headless host offers it
// through yc2rgb and rgb2yc.
//
// BT.601 full range: y = 4096/255 * (0.299 r + 0.587 g + 0.114 b), so black is 0 and white 4096;
// cb and cr are the BT.601 colour differences on the same scale, -2048..2048; back to RGB with
// r = y + 1.402 cr, g = y - 0.344136 cb - 0.714136 cr, b = y + 1.772 cb, clamped to 0..255. Each
// channel is one exact fraction of integers, rounded to nearest with halves away from zero, so
// that every build (x86-64, i686 under Wine) gives the same bytes; an 8-bit colour converted to
// the host's scale and back comes out unchanged. The fractions are reduced to lowest terms:
// luma, r and b work in 32 bits, the colour differences and g need a 64-bit numerator. Every
// division is by a constant, which the compiler turns into a multiplication (on x86-64; the
// i686 build calls its runtime's routine for the 64-bit ones).
//
// The functions are inline, and the colour differences' signs need no branch, so that
// per-pixel loops compile into straight code; the row functions convert whole rows for the
// tools, eight pixels at a time where the processor allows (sim/colour_rows.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/host.h"

namespace sim {

namespace colour_detail {

// n / d rounded to nearest (halves up) for n >= 0 and d > 0.
template <class T> constexpr T divide_rounded(T n, T d) { return (n + d / 2) / d; }

// n / d rounded to nearest and clamped to 0..255, for d > 0. A negative n would round to 0 or
// below, so n is clamped before dividing: to 0, and to the least n that rounds to 255.
template <class T> constexpr unsigned char to_byte(T n, T d)
{
    return static_cast<unsigned char>(divide_rounded(std::clamp<T>(n, 0, 255 * d - d / 2), d));
}

// y = 4096/255 * (299 r + 587 g + 114 b) / 1000 = 512 (299 r + 587 g + 114 b) / 31875.
constexpr short luma(int32_t r, int32_t g, int32_t b)
{
    return static_cast<short>(divide_rounded(512 * (299 * r + 587 * g + 114 * b), 31875));
}

// A colour difference. With the BT.601 coefficients in millionths divided by their common factor
// 32, cb = 4096/255 * (-0.168736 r - 0.331264 g + 0.5 b) = 4096/255 * n / 31250 with
// n = 15625 b - 10352 g - 5273 r, and cr likewise with n = 15625 r - 13084 g - 2541 b; that is
// 2048 n / 3984375. |n| <= 15625 * 255 = 3984375, so adding 3984375 makes n non-negative and the
// quotient 2048 more, without changing the rounding: the divisor is odd, so no quotient is a
// half and halves away from zero or up never differ.
constexpr int32_t chroma_divisor = 255 * 15625;
static_assert(chroma_divisor % 2 == 1);
constexpr short chroma(int32_t n)
{
    const auto shifted = static_cast<uint64_t>(n + chroma_divisor); // 0 .. 2 * 3984375
    return static_cast<short>(
        static_cast<int32_t>(divide_rounded<uint64_t>(2048 * shifted, chroma_divisor)) - 2048);
}
constexpr short blue_difference(int32_t r, int32_t g, int32_t b)
{
    return chroma(15625 * b - 10352 * g - 5273 * r);
}
constexpr short red_difference(int32_t r, int32_t g, int32_t b)
{
    return chroma(15625 * r - 13084 * g - 2541 * b);
}

// r = 255/4096 * (y + 1.402 cr) = 51 (500 y + 701 cr) / 409600: within 32 bits for any 16-bit
// y and cr, as is b = 255/4096 * (y + 1.772 cb) = 51 (250 y + 443 cb) / 204800.
static_assert(int64_t{51} * (500 + 701) * 32768 <= INT32_MAX);
constexpr unsigned char red(int32_t y, int32_t cr)
{
    return to_byte<int32_t>(51 * (500 * y + 701 * cr), 409600);
}
constexpr unsigned char blue(int32_t y, int32_t cb)
{
    return to_byte<int32_t>(51 * (250 * y + 443 * cb), 204800);
}

// g = 255/4096 * (y - 0.344136 cb - 0.714136 cr) = 255/4096 * 8 w / 10^6 with the whole number
// w = 125000 y - 43017 cb - 89267 cr, i.e. 51 w / 102400000: g depends on y, cb and cr only
// through w, which needs 35 bits.
constexpr int64_t green_sum(int32_t y, int32_t cb, int32_t cr)
{
    return int64_t{125000} * y - int64_t{43017} * cb - int64_t{89267} * cr;
}
constexpr unsigned char green(int64_t w) { return to_byte<int64_t>(51 * w, 102400000); }

} // namespace colour_detail

constexpr PIXEL_YC rgb_to_yc(PIXEL p)
{
    using namespace colour_detail;
    return PIXEL_YC{luma(p.r, p.g, p.b), blue_difference(p.r, p.g, p.b),
                    red_difference(p.r, p.g, p.b)};
}

constexpr PIXEL yc_to_rgb(PIXEL_YC p)
{
    using namespace colour_detail;
    return PIXEL{blue(p.y, p.cb), green(green_sum(p.y, p.cb, p.cr)), red(p.y, p.cr)};
}

// n pixels given as R, G, B bytes (3 n bytes) into n host pixels, and back; the same values as
// rgb_to_yc and yc_to_rgb pixel by pixel. Nothing outside the n pixels is read or written.
void rgb_to_yc_row(const unsigned char* rgb, PIXEL_YC* out, int n);
void yc_to_rgb_row(const PIXEL_YC* in, unsigned char* rgb, int n);

} // namespace sim
