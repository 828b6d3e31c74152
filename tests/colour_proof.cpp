// sim::yc_to_rgb gives the reference's bytes for every host pixel, all 2^48 of them, checked
// channel by channel over what each channel depends on: r on (y, cr) and b on (y, cb), 2^32
// pairs each, and g on the single whole number w = green_sum(y, cb, cr), every value w takes
// for 16-bit inputs (about 1.7e10). The work is shared among all cores; the headless host's
// services are checked against the functions.
//
// The row forms (sim/colour_rows.h) give the per-pixel values: every 8-bit colour into the host's
// scale; back, every (y, cr) pair for r and (y, cb) pair for b in one pass, with g of those
// pixels, and g's vector arithmetic over every w; in rows whose lengths are not multiples of the
// vector's width, starting at unaligned addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "plugin/descriptor.h"
#include "sim/colour.h"
#include "sim/colour_rows.h"
#include "sim/host_sim.h"
#include "tests/colour_reference.h"

namespace {

using sim::colour_detail::green;
using sim::colour_detail::green_sum;

// The reference computes g as to_byte(y * million - 344136 cb - 714136 cr); that argument is
// 8 w for every y, cb and cr: both are linear forms without a constant term, equal on the unit
// vectors.
static_assert(green_sum(0, 0, 0) == 0);
static_assert(8 * green_sum(1, 0, 0) == reference::million);
static_assert(8 * green_sum(0, 1, 0) == -344136);
static_assert(8 * green_sum(0, 0, 1) == -714136);

// w is smallest with y lowest and cb, cr highest, and largest the other way round.
constexpr int64_t lowest_w = green_sum(INT16_MIN, INT16_MAX, INT16_MAX);
constexpr int64_t highest_w = green_sum(INT16_MAX, INT16_MIN, INT16_MIN);

PIXEL_YC yc(int64_t y, int64_t cb, int64_t cr)
{
    return PIXEL_YC{static_cast<short>(y), static_cast<short>(cb), static_cast<short>(cr)};
}

// Calls find on consecutive slices of first..last (inclusive), on every core; find returns a
// value of its slice where the two conversions differ, if there is one. Returns the smallest
// such value found.
std::optional<int64_t> search(int64_t first, int64_t last,
                              const std::function<std::optional<int64_t>(int64_t, int64_t)>& find)
{
    constexpr int64_t slice = int64_t{1} << 24;
    std::atomic<int64_t> next{first};
    std::mutex mutex;
    std::optional<int64_t> found;
    auto work = [&] {
        for (;;) {
            const int64_t start = next.fetch_add(slice);
            if (start > last) {
                return;
            }
            const std::optional<int64_t> bad = find(start, std::min(last, start + slice - 1));
            if (bad) {
                const std::lock_guard<std::mutex> lock(mutex);
                found = found ? std::min(*found, *bad) : *bad;
            }
        }
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; i++) {
        pool.emplace_back(work);
    }
    for (std::thread& t : pool) {
        t.join();
    }
    return found;
}

// Times a check and prints how long it took.
struct Stopwatch {
    const char* what;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Stopwatch()
    {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%s: %.1f s\n", what, took.count());
    }
};

// A 16-bit pair (high, low) from an index in 0..2^32-1.
short high(int64_t k) { return static_cast<short>(static_cast<uint16_t>(k >> 16)); }
short low(int64_t k) { return static_cast<short>(static_cast<uint16_t>(k)); }

// The channel's other input, which it must ignore: varied so that a dependence on it would show.
short other(int64_t k) { return static_cast<short>(static_cast<uint32_t>(k) * 2654435761u >> 16); }

} // namespace

// Proves one channel of yc_to_rgb over all 2^32 pairs of the two inputs it depends on: pixel(k)
// makes the pixel for pair k (the other input varied), channel picks the byte.
template <class Pixel, class Channel>
void prove_over_pairs(const char* what, const char* names, Pixel pixel, Channel channel)
{
    const Stopwatch watch{what};
    const std::optional<int64_t> bad =
        search(0, (int64_t{1} << 32) - 1, [&](int64_t first, int64_t last) {
            for (int64_t k = first; k <= last; k++) {
                const PIXEL_YC p = pixel(k);
                if (channel(sim::yc_to_rgb(p)) != channel(reference::yc_to_rgb(p))) {
                    return std::optional(k);
                }
            }
            return std::optional<int64_t>();
        });
    if (bad) {
        const PIXEL_YC p = pixel(*bad);
        FAIL() << names << " of y " << p.y << " cb " << p.cb << " cr " << p.cr << ": "
               << int{channel(sim::yc_to_rgb(p))} << ", expected "
               << int{channel(reference::yc_to_rgb(p))};
    }
}

TEST(ColourProof, RedForEveryYAndCr)
{
    prove_over_pairs(
        "r over 2^32 (y, cr)", "r", [](int64_t k) { return yc(high(k), other(k), low(k)); },
        [](PIXEL c) { return c.r; });
}

TEST(ColourProof, BlueForEveryYAndCb)
{
    prove_over_pairs(
        "b over 2^32 (y, cb)", "b", [](int64_t k) { return yc(high(k), low(k), other(k)); },
        [](PIXEL c) { return c.b; });
}

TEST(ColourProof, GreenForEveryCombination)
{
    const Stopwatch watch{"g over every w"};
    const std::optional<int64_t> bad = search(lowest_w, highest_w, [](int64_t first, int64_t last) {
        for (int64_t w = first; w <= last; w++) {
            if (green(w) != reference::to_byte(8 * w)) {
                return std::optional(w);
            }
        }
        return std::optional<int64_t>();
    });
    if (bad) {
        FAIL() << "w " << *bad << ": g " << int{green(*bad)} << ", expected "
               << int{reference::to_byte(8 * *bad)};
    }
}

// The whole pixel, g included, through both functions: yc_to_rgb's g is green(green_sum(...)),
// the reference's is to_byte(8 w); here on values around the nominal range and random ones.
TEST(ColourProof, WholePixelsAgreeOnASample)
{
    std::mt19937 random(3);
    int wrong = 0;
    for (int i = 0; i < 100000000 && wrong < 5; i++) {
        const uint32_t a = random(), b = random();
        const PIXEL_YC p = i % 2 ? yc(a % 4400 - 150, (a >> 16) % 4400 - 2200, b % 4400 - 2200)
                                 : yc(a, a >> 16, b);
        const PIXEL got = sim::yc_to_rgb(p), want = reference::yc_to_rgb(p);
        if (got.r != want.r || got.g != want.g || got.b != want.b) {
            ADD_FAILURE() << "y " << p.y << " cb " << p.cb << " cr " << p.cr;
            wrong++;
        }
        if (want.g != reference::to_byte(8 * green_sum(p.y, p.cb, p.cr))) {
            ADD_FAILURE() << "reference g of y " << p.y << " cb " << p.cb << " cr " << p.cr;
            wrong++;
        }
    }
}

// What the plug-in calls: the headless host's rgb2yc on every 8-bit colour and its yc2rgb on
// every y with a spread of cb and cr, in single calls over many pixels.
TEST(ColourProof, HostServicesGiveTheFunctionsValues)
{
    sim::Host host(GetFilterTable(), sim::Video{1, 1, {sim::Image(1)}});
    EXFUNC& services = *host.filter().exfunc;

    std::vector<PIXEL> colours(1 << 24);
    for (size_t c = 0; c < colours.size(); c++) {
        colours[c] = PIXEL{static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16)};
    }
    std::vector<PIXEL_YC> converted(colours.size(), PIXEL_YC{-1, -1, -1});
    ASSERT_TRUE(
        services.rgb2yc(converted.data(), colours.data(), static_cast<int>(colours.size())));
    for (size_t c = 0; c < colours.size(); c++) {
        const PIXEL_YC want = sim::rgb_to_yc(colours[c]);
        ASSERT_TRUE(converted[c].y == want.y && converted[c].cb == want.cb &&
                    converted[c].cr == want.cr)
            << "colour " << c;
    }

    std::mt19937 random(5);
    std::vector<PIXEL_YC> pixels(1024);
    std::vector<PIXEL> back(pixels.size());
    for (int y = INT16_MIN; y <= INT16_MAX; y++) {
        for (PIXEL_YC& p : pixels) {
            const uint32_t a = random();
            p = yc(y, a, a >> 16);
        }
        ASSERT_TRUE(services.yc2rgb(back.data(), pixels.data(), static_cast<int>(pixels.size())));
        for (size_t i = 0; i < pixels.size(); i++) {
            const PIXEL want = sim::yc_to_rgb(pixels[i]);
            ASSERT_TRUE(back[i].r == want.r && back[i].g == want.g && back[i].b == want.b)
                << "y " << y << " cb " << pixels[i].cb << " cr " << pixels[i].cr;
        }
    }
}

// The plug-in's inversion converts one pixel per call, and repeated pixels are common (a black
// fill, a mosaic cell): each call must give its own pixel's value, also when it differs from
// the one before in one channel only, or in one channel's sign, and in any order.
TEST(ColourProof, HostServicesPixelByPixelFollowEveryChange)
{
    sim::Host host(GetFilterTable(), sim::Video{1, 1, {sim::Image(1)}});
    EXFUNC& services = *host.filter().exfunc;

    std::vector<PIXEL> colours{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0},
                               {1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {255, 255, 255}};
    std::vector<PIXEL_YC> values{{0, 0, 0},    {0, 0, 0},    {1, 0, 0},  {1, 0, 0},
                                 {1, 1, 0},    {1, 1, 1},    {1, 1, -1}, {1, -1, -1},
                                 {-1, -1, -1}, {4096, 0, 0}, {0, 0, 0},  {0, 2048, -2048}};
    // Then runs where one channel changes at a time (to a random value, which may be the same,
    // or for the host's scale to its negative), each pixel given twice.
    std::mt19937 random(9);
    for (int i = 0; i < 20000; i++) {
        PIXEL c = colours.back();
        const auto byte = static_cast<unsigned char>(random());
        switch (random() % 3) {
        case 0:
            c.b = byte;
            break;
        case 1:
            c.g = byte;
            break;
        default:
            c.r = byte;
            break;
        }
        colours.insert(colours.end(), {c, c});
        PIXEL_YC v = values.back();
        const auto other = static_cast<short>(random());
        const bool negate = random() % 4 == 0;
        switch (random() % 3) {
        case 0:
            v.y = negate ? static_cast<short>(-v.y) : other;
            break;
        case 1:
            v.cb = negate ? static_cast<short>(-v.cb) : other;
            break;
        default:
            v.cr = negate ? static_cast<short>(-v.cr) : other;
            break;
        }
        values.insert(values.end(), {v, v});
    }
    for (size_t i = 0; i < colours.size(); i++) {
        PIXEL colour = colours[i];
        PIXEL_YC got{-7, -7, -7};
        ASSERT_TRUE(services.rgb2yc(&got, &colour, 1));
        const PIXEL_YC want = sim::rgb_to_yc(colours[i]);
        ASSERT_TRUE(got.y == want.y && got.cb == want.cb && got.cr == want.cr) << "call " << i;
    }
    for (size_t i = 0; i < values.size(); i++) {
        PIXEL_YC value = values[i];
        PIXEL got{7, 7, 7};
        ASSERT_TRUE(services.yc2rgb(&got, &value, 1));
        const PIXEL want = sim::yc_to_rgb(values[i]);
        ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << "call " << i;
    }
}

namespace {

using sim::colour_rows::Form;

// The row forms this processor runs other than the per-pixel loop; a test skips when none.
std::vector<Form> vector_forms()
{
    std::vector<Form> forms;
    if (sim::colour_rows::can_run(Form::avx2)) {
        forms.push_back(Form::avx2);
    }
    return forms;
}

const char* name(Form form) { return form == Form::avx2 ? "avx2" : "pixels"; }

// Rows this long (not a multiple of 8), one pixel (6 or 3 bytes) into their buffers.
constexpr int row_length = 4093;

bool same(PIXEL_YC a, PIXEL_YC b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

} // namespace

TEST(ColourProof, RowsGiveEveryColourAsPixelByPixel)
{
    const std::vector<Form> forms = vector_forms();
    if (forms.empty()) {
        GTEST_SKIP() << "no vector form on this processor";
    }
    constexpr int colours = 1 << 24;
    for (const int step : {3, 4}) { // R, G, B (and alpha) bytes from pixel 1 on
        std::vector<unsigned char> rgb(step * (colours + 1));
        for (int c = 0; c < colours; c++) {
            rgb[step * (c + 1)] = static_cast<unsigned char>(c >> 16);
            rgb[step * (c + 1) + 1] = static_cast<unsigned char>(c >> 8);
            rgb[step * (c + 1) + 2] = static_cast<unsigned char>(c);
            if (step == 4) {
                rgb[step * (c + 1) + 3] = static_cast<unsigned char>(c * 37 >> 3);
            }
        }
        for (Form form : forms) {
            const Stopwatch watch{step == 3 ? name(form) : "rgba"};
            std::vector<PIXEL_YC> out(colours + 2, PIXEL_YC{-1, -1, -1});
            for (int first = 0; first < colours; first += row_length) {
                const int n = std::min(row_length, colours - first);
                if (step == 3) {
                    sim::colour_rows::rgb_to_yc(form, &rgb[3 * (first + 1)], &out[first + 1], n);
                } else {
                    sim::colour_rows::rgba_to_yc(form, &rgb[4 * (first + 1)], &out[first + 1], n);
                }
            }
            ASSERT_TRUE(same(out[0], PIXEL_YC{-1, -1, -1}) &&
                        same(out[colours + 1], PIXEL_YC{-1, -1, -1}))
                << name(form) << " wrote outside its rows";
            for (int c = 0; c < colours; c++) {
                const PIXEL_YC want = sim::rgb_to_yc(PIXEL{static_cast<unsigned char>(c),
                                                           static_cast<unsigned char>(c >> 8),
                                                           static_cast<unsigned char>(c >> 16)});
                ASSERT_TRUE(same(out[c + 1], want))
                    << name(form) << ": r " << (c >> 16) << " g " << ((c >> 8) & 255) << " b "
                    << (c & 255) << ": y " << out[c + 1].y << " cb " << out[c + 1].cb << " cr "
                    << out[c + 1].cr << ", expected " << want.y << " " << want.cb << " " << want.cr;
            }
        }
    }
}

// Pixel k: y high(k), cr low(k), cb low(k) times an odd number (a permutation of the 16-bit
// values, so that every (y, cb) pair comes too, unlike cr's).
PIXEL_YC pair_pixel(int64_t k)
{
    return yc(high(k), static_cast<short>(static_cast<uint16_t>(low(k) * 40503)), low(k));
}

TEST(ColourProof, RowsGiveEveryRedAndBluePairAsPixelByPixel)
{
    for (const int step : {3, 4}) { // R, G, B, and R, G, B, alpha (left as it was)
        for (Form form : vector_forms()) {
            const Stopwatch watch{step == 3 ? name(form) : "rgba"};
            const std::optional<int64_t> bad =
                search(0, (int64_t{1} << 32) - 1, [&](int64_t first, int64_t last) {
                    constexpr int chunk = 16 * row_length;
                    std::vector<PIXEL_YC> in(chunk + 1);
                    std::vector<unsigned char> rgb(step * (chunk + 2));
                    for (int64_t start = first; start <= last; start += chunk) {
                        const int n = static_cast<int>(std::min<int64_t>(chunk, last - start + 1));
                        for (int i = 0; i < n; i++) {
                            in[i + 1] = pair_pixel(start + i);
                        }
                        std::fill(rgb.begin(), rgb.end(), 0xa5);
                        for (int i = 0; i < n; i += row_length) {
                            const int length = std::min(row_length, n - i);
                            if (step == 3) {
                                sim::colour_rows::yc_to_rgb(form, &in[i + 1], &rgb[3 * (i + 1)],
                                                            length);
                            } else {
                                sim::colour_rows::yc_to_rgba(form, &in[i + 1], &rgb[4 * (i + 1)],
                                                             length);
                            }
                        }
                        for (int i = 0; i < n; i++) {
                            const PIXEL want = sim::yc_to_rgb(in[i + 1]);
                            const unsigned char* got = &rgb[step * (i + 1)];
                            if (got[0] != want.r || got[1] != want.g || got[2] != want.b ||
                                (step == 4 && got[3] != 0xa5)) {
                                return std::optional(start + i);
                            }
                        }
                        const size_t end = step * (static_cast<size_t>(n) + 1);
                        if (rgb[0] != 0xa5 || rgb[1] != 0xa5 || rgb[2] != 0xa5 ||
                            rgb[end] != 0xa5 || rgb[end + 1] != 0xa5 || rgb[end + 2] != 0xa5) {
                            return std::optional(start);
                        }
                    }
                    return std::optional<int64_t>();
                });
            if (bad) {
                const PIXEL_YC p = pair_pixel(*bad);
                const PIXEL want = sim::yc_to_rgb(p);
                FAIL() << name(form) << ", " << step << " bytes a pixel (or outside its row) at y "
                       << p.y << " cb " << p.cb << " cr " << p.cr << ": expected " << int{want.r}
                       << " " << int{want.g} << " " << int{want.b};
            }
        }
    }
}

// The vector form's g is green_of_sums's of the pixel's w (the same arithmetic on the same
// exact double); here over every w that 16-bit inputs give.
TEST(ColourProof, RowsGiveGreenForEveryCombination)
{
    for (Form form : vector_forms()) {
        const Stopwatch watch{name(form)};
        const std::optional<int64_t> bad =
            search(lowest_w, highest_w, [&](int64_t first, int64_t last) {
                constexpr int chunk = 1 << 14;
                std::vector<int64_t> w(chunk);
                std::vector<unsigned char> g(chunk);
                for (int64_t start = first; start <= last; start += chunk) {
                    const int n = static_cast<int>(std::min<int64_t>(chunk, last - start + 1));
                    for (int i = 0; i < n; i++) {
                        w[i] = start + i;
                    }
                    sim::colour_rows::green_of_sums(form, w.data(), g.data(), n);
                    for (int i = 0; i < n; i++) {
                        if (g[i] != green(start + i)) {
                            return std::optional(start + i);
                        }
                    }
                }
                return std::optional<int64_t>();
            });
        if (bad) {
            unsigned char got = 0;
            sim::colour_rows::green_of_sums(form, &*bad, &got, 1);
            FAIL() << name(form) << ": w " << *bad << ": g " << int{got} << ", expected "
                   << int{green(*bad)};
        }
    }
}
