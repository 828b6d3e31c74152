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
#define COLUMN_SUMS ((BLUR_STRIP + 2 * BLUR_MAX_RADIUS) * CHANNELS)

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

// AVX2 for radius 3: 7 rows, 7 taps, divisor 49. A window sum stays below 2^21 in magnitude,
// so the single-precision quotient, correctly rounded, truncates to the exact integer quotient
// (an exact multiple divides exactly; any other sum lies at least 1/49 from an integer).
__attribute__((target("avx2"))) static void column_sums_avx2_r3(const int16_t* const* rows, int n,
                                                                int32_t* cs)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sum = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(rows[0] + i)));
        for (int k = 1; k < 7; k++) {
            sum = _mm256_add_epi32(
                sum, _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(rows[k] + i))));
        }
        _mm256_storeu_si256((__m256i*)(cs + i), sum);
    }
    const int16_t* tail[7];
    for (int k = 0; k < 7; k++) {
        tail[k] = rows[k] + i;
    }
    column_sums_generic(tail, 7, n - i, cs + i);
}

__attribute__((target("avx2"))) static void window_means_avx2_r3(const int32_t* cs, int n,
                                                                 int16_t* out)
{
    const __m256 divisor = _mm256_set1_ps(49.0f);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const int32_t* p = cs + j;
        __m256i a = _mm256_add_epi32(_mm256_loadu_si256((const __m256i*)p),
                                     _mm256_loadu_si256((const __m256i*)(p + 3)));
        __m256i b = _mm256_add_epi32(_mm256_loadu_si256((const __m256i*)(p + 6)),
                                     _mm256_loadu_si256((const __m256i*)(p + 9)));
        __m256i c = _mm256_add_epi32(_mm256_loadu_si256((const __m256i*)(p + 12)),
                                     _mm256_loadu_si256((const __m256i*)(p + 15)));
        __m256i sum =
            _mm256_add_epi32(_mm256_add_epi32(a, b),
                             _mm256_add_epi32(c, _mm256_loadu_si256((const __m256i*)(p + 18))));
        __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), divisor));
        __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storeu_si128((__m128i*)(out + j), packed);
    }
    window_means_generic(cs + j, 7, n - j, 49, out + j);
}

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
        column_sums_avx2_r3(rows, sums, cs);
        window_means_avx2_r3(cs, means, out);
    } else {
        column_sums_generic(rows, 2 * r + 1, sums, cs);
        window_means_generic(cs, 2 * r + 1, means, (2 * r + 1) * (2 * r + 1), out);
    }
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
    for (int y = iy0; y < iy1; y++) {
        for (int from = ix0; from < ix1; from += BLUR_STRIP) {
            const int to = ix1 - from > BLUR_STRIP ? from + BLUR_STRIP : ix1;
            blur_strip(fpip, y, from, to, radius, path);
        }
    }
    const ptrdiff_t stride = fpip->max_w;
    for (int y = iy0; y < iy1; y++) {
        memcpy(fpip->ycp_edit + y * stride + ix0, fpip->ycp_temp + y * stride + ix0,
               (size_t)(ix1 - ix0) * sizeof(PIXEL_YC));
    }
}
