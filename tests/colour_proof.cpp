// sim::yc_to_rgb gives the reference's bytes for every host pixel, all 2^48 of them, checked
// channel by channel over what each channel depends on: r on (y, cr) and b on (y, cb), 2^32
// pairs each, and g on the single whole number w = green_sum(y, cb, cr), every value w takes
// for 16-bit inputs (about 1.7e10). The work is shared among all cores; the headless host's
// services are checked against the functions.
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
