#include "sim/colour_rows.h"

#include <array>
#include <cstddef>

#include "sim/colour.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VLPTV_COLOUR_AVX2 1
#include <immintrin.h>
#endif

namespace sim::colour_rows {
namespace {

// Pixels step bytes apart (3, or 4 with alpha last, which is neither read nor written).
void rgb_to_yc_pixels(const unsigned char* rgb, int step, PIXEL_YC* out, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; i++) {
        const unsigned char* p = rgb + step * i;
        out[i] = sim::rgb_to_yc(PIXEL{p[2], p[1], p[0]});
    }
}

void yc_to_rgb_pixels(const PIXEL_YC* in, unsigned char* rgb, int step, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; i++) {
        const PIXEL p = sim::yc_to_rgb(in[i]);
        unsigned char* q = rgb + step * i;
        q[0] = p.r;
        q[1] = p.g;
        q[2] = p.b;
    }
}

#ifdef VLPTV_COLOUR_AVX2

// Byte shuffles (pshufb) that take eight pixels' values apart and put them back together. In a
// group of eight pixels `stride` values apart, value t is channel t % stride of pixel t / stride
// (with stride 4 the fourth is alpha); a source register holds `per` consecutive values (16
// bytes, or 8 shorts) and 0x80 makes a zero byte.
struct Shuffle {
    alignas(16) std::array<unsigned char, 16> bytes{};
};

// Channel c of the eight pixels (values stride j + c, j = 0..7) from source register m, into
// slot j.
constexpr Shuffle gather(int c, int m, int per, int size, int stride = 3)
{
    Shuffle s;
    for (int j = 0; j < 16 / size; j++) {
        for (int k = 0; k < size; k++) {
            const int t = stride * j + c;
            s.bytes[size * j + k] =
                static_cast<unsigned char>(j < 8 && t / per == m ? size * (t % per) + k : 0x80);
        }
    }
    return s;
}

// Values 16 / size * m .. of the interleaved eight pixels from channel c's register (slot j
// holds pixel j).
constexpr Shuffle scatter(int c, int m, int size, int stride = 3)
{
    Shuffle s;
    const int per = 16 / size;
    for (int j = 0; j < per; j++) {
        const int t = per * m + j;
        for (int k = 0; k < size; k++) {
            s.bytes[size * j + k] = static_cast<unsigned char>(
                t < 8 * stride && t % stride == c ? size * (t / stride) + k : 0x80);
        }
    }
    return s;
}

template <size_t N> constexpr std::array<Shuffle, N> table(auto make)
{
    std::array<Shuffle, N> t;
    for (size_t i = 0; i < N; i++) {
        t[i] = make(static_cast<int>(i));
    }
    return t;
}

// [channel][register]
constexpr auto byte_gather = table<6>([](int i) { return gather(i / 2, i % 2, 16, 1); });
constexpr auto byte_gather4 = table<6>([](int i) { return gather(i / 2, i % 2, 16, 1, 4); });
constexpr auto short_gather = table<9>([](int i) { return gather(i / 3, i % 3, 8, 2); });
// [register][channel]
constexpr auto short_scatter = table<9>([](int i) { return scatter(i % 3, i / 3, 2); });
constexpr auto byte_scatter = table<6>([](int i) { return scatter(i % 3, i / 3, 1); });
constexpr auto byte_scatter4 = table<6>([](int i) { return scatter(i % 3, i / 3, 1, 4); });
// The alpha bytes of four pixels.
constexpr Shuffle alpha_bytes()
{
    Shuffle s;
    for (int t = 0; t < 16; t++) {
        s.bytes[t] = t % 4 == 3 ? 0xff : 0;
    }
    return s;
}
constexpr Shuffle alpha = alpha_bytes();

[[gnu::target("avx2")]] inline __m256i times(__m256i v, int k)
{
    return _mm256_mullo_epi32(v, _mm256_set1_epi32(k));
}

// The four int32 lanes of v as doubles, times k.
[[gnu::target("avx2")]] inline __m256d scaled(__m128i v, double k)
{
    return _mm256_mul_pd(_mm256_cvtepi32_pd(v), _mm256_set1_pd(k));
}

// Half h (0 low, 1 high) of v.
[[gnu::target("avx2")]] inline __m128i half(__m256i v, int h)
{
    return h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
}

[[gnu::target("avx2")]] inline __m128i shuffle(__m128i v, const Shuffle& s)
{
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(s.bytes.data())));
}

// trunc((a * scale + offset) * inverse) for the four lanes of a; a * scale + offset is exact.
[[gnu::target("avx2")]] inline __m128i quotient(__m128i a, double scale, double offset,
                                                double inverse)
{
    const __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(a), _mm256_set1_pd(scale)),
                                    _mm256_set1_pd(offset));
    return _mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(inverse)));
}

// The same for eight lanes, packed into eight shorts, less `minus` (0 or 2048).
[[gnu::target("avx2")]] inline __m128i quotients(__m256i a, double scale, double offset,
                                                 double inverse, short minus)
{
    const __m128i low = quotient(_mm256_castsi256_si128(a), scale, offset, inverse);
    const __m128i high = quotient(_mm256_extracti128_si256(a, 1), scale, offset, inverse);
    return _mm_sub_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(minus));
}

// y = round(512 (299 r + 587 g + 114 b) / 31875); cb and cr = round(2048 s / 3984375) - 2048
// with s = n + 3984375 in 0..7968750 (colour_detail::chroma). All divisors odd.
constexpr double luma_divisor = 31875;
constexpr double chroma_divisor = colour_detail::chroma_divisor;
static_assert(colour_detail::chroma_divisor % 2 == 1 && 31875 % 2 == 1);

// Eight pixels Step bytes apart (3 or 4: R, G, B and alpha).
template <int Step>
[[gnu::target("avx2")]] void rgb_to_yc_8(const unsigned char* rgb, PIXEL_YC* out)
{
    const auto* from = reinterpret_cast<const __m128i*>(rgb);
    const __m128i in[2] = {_mm_loadu_si128(from),
                           Step == 3 ? _mm_loadl_epi64(from + 1) : _mm_loadu_si128(from + 1)};
    const auto& gathers = Step == 3 ? byte_gather : byte_gather4;
    __m256i channel[3];
    for (int c = 0; c < 3; c++) {
        const __m128i bytes =
            _mm_or_si128(shuffle(in[0], gathers[2 * c]), shuffle(in[1], gathers[2 * c + 1]));
        channel[c] = _mm256_cvtepu8_epi32(bytes);
    }
    const __m256i r = channel[0], g = channel[1], b = channel[2];
    const __m256i luma =
        _mm256_add_epi32(_mm256_add_epi32(times(r, 299), times(g, 587)), times(b, 114));
    const __m256i shift = _mm256_set1_epi32(colour_detail::chroma_divisor);
    const __m256i blue = _mm256_add_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(times(b, 15625), times(g, 10352)), times(r, 5273)),
        shift);
    const __m256i red = _mm256_add_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(times(r, 15625), times(g, 13084)), times(b, 2541)),
        shift);
    const __m128i value[3] = {
        quotients(luma, 512, (luma_divisor - 1) / 2 + 0.5, 1 / luma_divisor, 0),
        quotients(blue, 2048, (chroma_divisor - 1) / 2 + 0.5, 1 / chroma_divisor, 2048),
        quotients(red, 2048, (chroma_divisor - 1) / 2 + 0.5, 1 / chroma_divisor, 2048)};
    auto* to = reinterpret_cast<__m128i*>(out);
    for (int m = 0; m < 3; m++) {
        const __m128i v = _mm_or_si128(_mm_or_si128(shuffle(value[0], short_scatter[3 * m]),
                                                    shuffle(value[1], short_scatter[3 * m + 1])),
                                       shuffle(value[2], short_scatter[3 * m + 2]));
        _mm_storeu_si128(to + m, v);
    }
}

// g of four pixels from x = 51 w + 51200000.5 (exact): trunc of x / 102400000 clamped to
// 0..255 is colour_detail::green(w), 102400000 even and x half-way between whole numbers.
[[gnu::target("avx2")]] inline __m128i green_of_x(__m256d x)
{
    const __m256d q = _mm256_mul_pd(x, _mm256_set1_pd(1 / 102400000.0));
    const __m256d clamped =
        _mm256_min_pd(_mm256_max_pd(q, _mm256_setzero_pd()), _mm256_set1_pd(255));
    return _mm256_cvttpd_epi32(clamped);
}

// 51 w + 51200000.5 for four pixels: w = 125000 y - 43017 cb - 89267 cr; every product and sum
// is a whole number below 2^42, exact in a double.
[[gnu::target("avx2")]] inline __m256d green_x(__m128i y, __m128i cb, __m128i cr)
{
    const __m256d w =
        _mm256_sub_pd(_mm256_sub_pd(scaled(y, 125000), scaled(cb, 43017)), scaled(cr, 89267));
    return _mm256_add_pd(_mm256_mul_pd(w, _mm256_set1_pd(51)), _mm256_set1_pd(51200000.5));
}
static_assert(-colour_detail::green_sum(INT16_MIN, INT16_MAX, INT16_MAX) * 51 < (int64_t{1} << 42));

// to_byte(n, 2^shift * 25): n clamped to 0..255 * d - d / 2, then (n + d / 2) >> shift, then
// divided by 25 as (m * 5243) >> 17 (exact for m <= 6375).
[[gnu::target("avx2")]] inline __m256i to_byte_25(__m256i n, int shift)
{
    const int d = 25 << shift;
    const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(n, _mm256_setzero_si256()),
                                             _mm256_set1_epi32(255 * d - d / 2));
    const __m256i m = _mm256_srli_epi32(_mm256_add_epi32(clamped, _mm256_set1_epi32(d / 2)), shift);
    return _mm256_srli_epi32(_mm256_mullo_epi32(m, _mm256_set1_epi32(5243)), 17);
}

// Eight int32 lanes (each 0..255) into eight bytes.
[[gnu::target("avx2")]] inline __m128i bytes_of(__m256i v)
{
    const __m128i shorts =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_packus_epi16(shorts, shorts);
}

// Eight pixels into bytes Step apart (3, or 4 with the alpha bytes left as they are).
template <int Step> [[gnu::target("avx2")]] void yc_to_rgb_8(const PIXEL_YC* in, unsigned char* rgb)
{
    const auto* from = reinterpret_cast<const __m128i*>(in);
    const __m128i loaded[3] = {_mm_loadu_si128(from), _mm_loadu_si128(from + 1),
                               _mm_loadu_si128(from + 2)};
    __m256i value[3]; // y, cb, cr as int32
    for (int c = 0; c < 3; c++) {
        const __m128i shorts =
            _mm_or_si128(_mm_or_si128(shuffle(loaded[0], short_gather[3 * c]),
                                      shuffle(loaded[1], short_gather[3 * c + 1])),
                         shuffle(loaded[2], short_gather[3 * c + 2]));
        value[c] = _mm256_cvtepi16_epi32(shorts);
    }
    const __m256i y = value[0], cb = value[1], cr = value[2];
    // r = to_byte(51 (500 y + 701 cr), 409600), b = to_byte(51 (250 y + 443 cb), 204800).
    const __m256i r = to_byte_25(_mm256_add_epi32(times(y, 51 * 500), times(cr, 51 * 701)), 14);
    const __m256i b = to_byte_25(_mm256_add_epi32(times(y, 51 * 250), times(cb, 51 * 443)), 13);
    const __m256i g = _mm256_set_m128i(green_of_x(green_x(half(y, 1), half(cb, 1), half(cr, 1))),
                                       green_of_x(green_x(half(y, 0), half(cb, 0), half(cr, 0))));
    const __m128i channel[3] = {bytes_of(r), bytes_of(g), bytes_of(b)};
    const auto& scatters = Step == 3 ? byte_scatter : byte_scatter4;
    auto* to = reinterpret_cast<__m128i*>(rgb);
    __m128i out[2];
    for (int m = 0; m < 2; m++) {
        out[m] = _mm_or_si128(_mm_or_si128(shuffle(channel[0], scatters[3 * m]),
                                           shuffle(channel[1], scatters[3 * m + 1])),
                              shuffle(channel[2], scatters[3 * m + 2]));
        if (Step == 4) {
            const __m128i kept =
                _mm_and_si128(_mm_loadu_si128(to + m),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(alpha.bytes.data())));
            out[m] = _mm_or_si128(out[m], kept);
        }
    }
    _mm_storeu_si128(to, out[0]);
    if (Step == 3) {
        _mm_storel_epi64(to + 1, out[1]);
    } else {
        _mm_storeu_si128(to + 1, out[1]);
    }
}

template <int Step>
[[gnu::target("avx2")]] void rgb_to_yc_avx2(const unsigned char* rgb, PIXEL_YC* out, ptrdiff_t n)
{
    ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        rgb_to_yc_8<Step>(rgb + Step * i, out + i);
    }
    rgb_to_yc_pixels(rgb + Step * i, Step, out + i, n - i);
}

template <int Step>
[[gnu::target("avx2")]] void yc_to_rgb_avx2(const PIXEL_YC* in, unsigned char* rgb, ptrdiff_t n)
{
    ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        yc_to_rgb_8<Step>(in + i, rgb + Step * i);
    }
    yc_to_rgb_pixels(in + i, rgb + Step * i, Step, n - i);
}

[[gnu::target("avx2")]] void green_of_sums_avx2(const int64_t* w, unsigned char* g, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; i += 4) {
        alignas(32) double x[4];
        for (int k = 0; k < 4; k++) {
            x[k] = static_cast<double>(i + k < n ? w[i + k] : 0) * 51 + 51200000.5;
        }
        alignas(16) int32_t got[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(got), green_of_x(_mm256_load_pd(x)));
        for (int k = 0; k < 4 && i + k < n; k++) {
            g[i + k] = static_cast<unsigned char>(got[k]);
        }
    }
}

#endif

} // namespace

bool can_run(Form form)
{
    if (form == Form::pixels) {
        return true;
    }
#ifdef VLPTV_COLOUR_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

Form best_form()
{
    static const Form best = can_run(Form::avx2) ? Form::avx2 : Form::pixels;
    return best;
}

void rgb_to_yc(Form form, const unsigned char* rgb, PIXEL_YC* out, int n)
{
#ifdef VLPTV_COLOUR_AVX2
    if (form == Form::avx2) {
        rgb_to_yc_avx2<3>(rgb, out, n);
        return;
    }
#endif
    (void)form;
    rgb_to_yc_pixels(rgb, 3, out, n);
}

void yc_to_rgb(Form form, const PIXEL_YC* in, unsigned char* rgb, int n)
{
#ifdef VLPTV_COLOUR_AVX2
    if (form == Form::avx2) {
        yc_to_rgb_avx2<3>(in, rgb, n);
        return;
    }
#endif
    (void)form;
    yc_to_rgb_pixels(in, rgb, 3, n);
}

void rgba_to_yc(Form form, const unsigned char* rgba, PIXEL_YC* out, int n)
{
#ifdef VLPTV_COLOUR_AVX2
    if (form == Form::avx2) {
        rgb_to_yc_avx2<4>(rgba, out, n);
        return;
    }
#endif
    (void)form;
    rgb_to_yc_pixels(rgba, 4, out, n);
}

void yc_to_rgba(Form form, const PIXEL_YC* in, unsigned char* rgba, int n)
{
#ifdef VLPTV_COLOUR_AVX2
    if (form == Form::avx2) {
        yc_to_rgb_avx2<4>(in, rgba, n);
        return;
    }
#endif
    (void)form;
    yc_to_rgb_pixels(in, rgba, 4, n);
}

void green_of_sums(Form form, const int64_t* w, unsigned char* g, int n)
{
#ifdef VLPTV_COLOUR_AVX2
    if (form == Form::avx2) {
        green_of_sums_avx2(w, g, n);
        return;
    }
#endif
    (void)form;
    for (int i = 0; i < n; i++) {
        g[i] = colour_detail::green(w[i]);
    }
}

} // namespace sim::colour_rows
