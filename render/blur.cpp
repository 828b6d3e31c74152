// The blur pass: every interior pixel becomes the mean of its (2r + 1)^2 window.
//
// Each window is summed from its own pixels. Within one output row the windows share column
// sums (the 2r + 1 pixels above each other in one column of that row's window band), so a
// window adds 2r + 1 column sums; nothing is carried from one row to the next, and no sum is
// slid by adding and subtracting. The image is treated per row as a flat run of 16-bit values
// (y, cb, cr interleaved), so channel c of column x is element 3 x + c and the taps of one
// window lie 3 elements apart.
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "render/blur.h"
#include "render/effects.h"

int blur_path = BLUR_PATH_AUTO;

#define BLUR_MAX_RADIUS 16
// Output columns computed per strip; bounds the column-sum buffer on the stack.
#define BLUR_STRIP 512
#define CHANNELS 3
#define COLUMN_SUMS ((BLUR_STRIP + 2 * BLUR_MAX_RADIUS) * CHANNELS + 16)

// cs[i] = sum over the rows of rows[k][i], for i < n.
static void column_sums_generic(const int16_t* const* rows, int row_count, int n, int32_t* cs)
{
    for (int i = 0; i < n; i++) {
        int32_t sum = 0;
        for (int k = 0; k < row_count; k++) {
            sum += rows[k][i];
        }
        cs[i] = sum;
    }
}

// out[j] = (sum of the taps cs[j], cs[j + 3], ..., cs[j + 3 (taps - 1)]) / divisor, truncated
// toward zero, for j < n.
static void window_means_generic(const int32_t* cs, int taps, int n, int32_t divisor, int16_t* out)
{
    for (int j = 0; j < n; j++) {
        int32_t sum = 0;
        for (int k = 0; k < taps; k++) {
            sum += cs[j + CHANNELS * k];
        }
        out[j] = (int16_t)(sum / divisor);
    }
}

// AVX2 for radius 3: 7 rows, 7 taps, divisor 49.
//
// Column sums: a 32-bit lane of a row holds two neighbouring values, the even one in its low
// half and the odd one in its high half. The odd sums are the sums of the lanes shifted right
// with sign. For the even ones, each lane has bit 15 flipped (its low half then reads as the
// value plus 32768, unsigned) and the lanes are added whole: that total, less the odd sums
// shifted back up and less 7 * 32768, is the sum of the even values. Sums are kept apart as
// even[m] = column sum 2m and odd[m] = column sum 2m + 1 (counted from the strip's start).
//
// Quotients: a window sum s stays below 2^21 in magnitude, so s * (1/49) in single precision is
// within 2^-8 of s / 49, while s / 49 lies on an integer or at least 1/49 from one. Moving the
// product by 1/100 away from zero before truncating gives exactly s / 49 truncated toward zero.
__attribute__((target("avx2"))) static void column_sums_avx2_r3(const int16_t* const* rows, int n,
                                                                int32_t* even, int32_t* odd)
{
    const __m256i flip = _mm256_set1_epi32(0x8000);
    const __m256i bias = _mm256_set1_epi32(7 * 32768);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i whole = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
#pragma GCC unroll 7
        for (int k = 0; k < 7; k++) {
            const __m256i v = _mm256_loadu_si256((const __m256i*)(rows[k] + i));
            whole = _mm256_add_epi32(whole, _mm256_xor_si256(v, flip));
            high = _mm256_add_epi32(high, _mm256_srai_epi32(v, 16));
        }
        const __m256i low =
            _mm256_sub_epi32(_mm256_sub_epi32(whole, _mm256_slli_epi32(high, 16)), bias);
        _mm256_storeu_si256((__m256i*)(even + i / 2), low);
        _mm256_storeu_si256((__m256i*)(odd + i / 2), high);
    }
    for (; i < n; i++) {
        int32_t sum = 0;
        for (int k = 0; k < 7; k++) {
            sum += rows[k][i];
        }
        if (i % 2) {
            odd[i / 2] = sum;
        } else {
            even[i / 2] = sum;
        }
    }
}

__attribute__((target("avx2"), always_inline)) static inline __m256i quotients_49(__m256i sum)
{
    const __m256 s = _mm256_cvtepi32_ps(sum);
    const __m256 away =
        _mm256_or_ps(_mm256_and_ps(s, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.01f));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(s, _mm256_set1_ps(1.0f / 49.0f)), away));
}

#define LOAD(p) _mm256_loadu_si256((const __m256i*)(p))

// Output 2m takes column sums 2m, 2m + 3, ..., 2m + 18: even[m], odd[m + 1], even[m + 3],
// odd[m + 4], even[m + 6], odd[m + 7], even[m + 9]; output 2m + 1 the others of that pattern.
__attribute__((target("avx2"))) static void
window_means_avx2_r3(const int32_t* even, const int32_t* odd, int n, int16_t* out)
{
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const int m = j / 2;
        const __m256i e = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_add_epi32(LOAD(even + m), LOAD(odd + m + 1)),
                             _mm256_add_epi32(LOAD(even + m + 3), LOAD(odd + m + 4))),
            _mm256_add_epi32(_mm256_add_epi32(LOAD(even + m + 6), LOAD(odd + m + 7)),
                             LOAD(even + m + 9)));
        const __m256i o = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_add_epi32(LOAD(odd + m), LOAD(even + m + 2)),
                             _mm256_add_epi32(LOAD(odd + m + 3), LOAD(even + m + 5))),
            _mm256_add_epi32(_mm256_add_epi32(LOAD(odd + m + 6), LOAD(even + m + 8)),
                             LOAD(odd + m + 9)));
        // Means fit 16 bits: put the odd ones in the high halves, the even ones in the low.
        const __m256i packed = _mm256_or_si256(_mm256_slli_epi32(quotients_49(o), 16),
                                               _mm256_and_si256(quotients_49(e), low_half));
        _mm256_storeu_si256((__m256i*)(out + j), packed);
    }
    for (; j < n; j++) {
        int32_t sum = 0;
        for (int k = 0; k < 7; k++) {
            const int c = j + CHANNELS * k;
            sum += c % 2 ? odd[c / 2] : even[c / 2];
        }
        out[j] = (int16_t)(sum / 49);
    }
}

#undef LOAD

int blur_auto_path(void)
{
    static int resolved = 0;
    if (resolved == 0) {
        __builtin_cpu_init();
        resolved = __builtin_cpu_supports("avx2") ? BLUR_PATH_AVX2 : BLUR_PATH_GENERIC;
    }
    return resolved;
}

// One strip of one output row: output columns [from, to) of row y into ycp_temp.
static void blur_strip(FILTER_PROC_INFO* fpip, int y, int from, int to, int r, int path)
{
    const int16_t* rows[2 * BLUR_MAX_RADIUS + 1];
    int32_t cs[COLUMN_SUMS];
    const ptrdiff_t stride = fpip->max_w;
    const int first_column = from - r;
    for (int k = 0; k <= 2 * r; k++) {
        rows[k] = (const int16_t*)(fpip->ycp_edit + (y - r + k) * stride + first_column);
    }
    const int sums = (to - from + 2 * r) * CHANNELS;
    const int means = (to - from) * CHANNELS;
    int16_t* out = (int16_t*)(fpip->ycp_temp + y * stride + from);
    if (path == BLUR_PATH_AVX2) {
        int32_t* even = cs;
        int32_t* odd = cs + COLUMN_SUMS / 2;
        column_sums_avx2_r3(rows, sums, even, odd);
        window_means_avx2_r3(even, odd, means, out);
    } else {
        column_sums_generic(rows, 2 * r + 1, sums, cs);
        window_means_generic(cs, 2 * r + 1, means, (2 * r + 1) * (2 * r + 1), out);
    }
}

static void copy_back(FILTER_PROC_INFO* fpip, int y, int from, int to)
{
    const ptrdiff_t at = y * (ptrdiff_t)fpip->max_w + from;
    memcpy(fpip->ycp_edit + at, fpip->ycp_temp + at, (size_t)(to - from) * sizeof(PIXEL_YC));
}

void blur_region(FILTER*, FILTER_PROC_INFO* fpip, int x0, int x1, int y0, int y1, int radius)
{
    if (radius < 0 || radius > BLUR_MAX_RADIUS || !clip_to_buffer(fpip, &x0, &x1, &y0, &y1)) {
        return;
    }
    // The interior: the pixels whose whole window lies in the rectangle.
    const int ix0 = x0 + radius, ix1 = x1 - radius;
    const int iy0 = y0 + radius, iy1 = y1 - radius;
    if (ix0 >= ix1 || iy0 >= iy1) {
        return;
    }
    int path = blur_path == BLUR_PATH_AUTO ? blur_auto_path() : blur_path;
    if (radius != 3) {
        path = BLUR_PATH_GENERIC;
    }
    // Row y's averages go back into ycp_edit once no later window reads row y: the windows of
    // row y + radius + 1 and below start at row y + 1. So every average is still taken from the
    // values of the start of the pass, and the row is copied while it is in the cache.
    for (int y = iy0; y < iy1 + radius; y++) {
        if (y < iy1) {
            for (int from = ix0; from < ix1; from += BLUR_STRIP) {
                const int to = ix1 - from > BLUR_STRIP ? from + BLUR_STRIP : ix1;
                blur_strip(fpip, y, from, to, radius, path);
            }
        }
        if (y - radius >= iy0) {
            copy_back(fpip, y - radius, ix0, ix1);
        }
    }
}
