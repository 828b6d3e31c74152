// The headless host's colour conversion: the tools rely on untouched pixels surviving the trip
// into the host's scale and back, and the conversion must give the bytes of the plain 64-bit
// formulation in colour_reference.h (colour_proof checks yc_to_rgb over every host value).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sim/colour.h"
#include "tests/colour_reference.h"

namespace {

bool same(PIXEL_YC a, PIXEL_YC b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }
bool same(PIXEL a, PIXEL b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

} // namespace

TEST(Colour, EveryEightBitColourSurvivesTheRoundTrip)
{
    int wrong = 0;
    for (int r = 0; r < 256; r++) {
        for (int g = 0; g < 256; g++) {
            for (int b = 0; b < 256; b++) {
                const PIXEL in{static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                               static_cast<unsigned char>(r)};
                const PIXEL out = sim::yc_to_rgb(sim::rgb_to_yc(in));
                if (out.r != in.r || out.g != in.g || out.b != in.b) {
                    ADD_FAILURE_AT(__FILE__, __LINE__) << r << "," << g << "," << b;
                    if (++wrong == 5) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(Colour, HostScaleEnds)
{
    const PIXEL_YC black = sim::rgb_to_yc(PIXEL{0, 0, 0});
    const PIXEL_YC white = sim::rgb_to_yc(PIXEL{255, 255, 255});
    const PIXEL_YC blue = sim::rgb_to_yc(PIXEL{255, 0, 0});
    const PIXEL_YC red = sim::rgb_to_yc(PIXEL{0, 0, 255});
    EXPECT_EQ(black.y, 0);
    EXPECT_EQ(white.y, 4096);
    EXPECT_EQ(white.cb, 0);
    EXPECT_EQ(white.cr, 0);
    EXPECT_EQ(blue.cb, 2048);
    EXPECT_EQ(red.cr, 2048);
}

TEST(Colour, EveryEightBitColourGivesTheReferenceHostPixel)
{
    int wrong = 0;
    for (int c = 0; c < 1 << 24 && wrong < 5; c++) {
        const PIXEL in{static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                       static_cast<unsigned char>(c >> 16)};
        const PIXEL_YC got = sim::rgb_to_yc(in);
        const PIXEL_YC want = reference::rgb_to_yc(in);
        if (!same(got, want)) {
            ADD_FAILURE() << "r " << int{in.r} << " g " << int{in.g} << " b " << int{in.b} << ": y "
                          << got.y << " cb " << got.cb << " cr " << got.cr << ", expected "
                          << want.y << " " << want.cb << " " << want.cr;
            wrong++;
        }
    }
}

// The full proof is colour_proof's; this catches a slip in every run: host values in and
// around the nominal range, the extremes of 16 bits and random ones.
TEST(Colour, HostPixelsGiveTheReferenceColour)
{
    std::vector<PIXEL_YC> samples;
    for (int y = -300; y <= 4400; y += 11) {
        for (int cb = -2400; cb <= 2400; cb += 53) {
            for (int cr = -2400; cr <= 2400; cr += 59) {
                samples.push_back(PIXEL_YC{static_cast<short>(y), static_cast<short>(cb),
                                           static_cast<short>(cr)});
            }
        }
    }
    for (int y : {-32768, -1, 0, 4096, 32767}) {
        for (int cb : {-32768, -2048, 0, 2048, 32767}) {
            for (int cr : {-32768, -2048, 0, 2048, 32767}) {
                samples.push_back(PIXEL_YC{static_cast<short>(y), static_cast<short>(cb),
                                           static_cast<short>(cr)});
            }
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 1000000; i++) {
        const uint32_t a = random(), b = random();
        samples.push_back(
            PIXEL_YC{static_cast<short>(a), static_cast<short>(a >> 16), static_cast<short>(b)});
    }
    int wrong = 0;
    for (const PIXEL_YC& p : samples) {
        const PIXEL got = sim::yc_to_rgb(p);
        const PIXEL want = reference::yc_to_rgb(p);
        if (!same(got, want)) {
            ADD_FAILURE() << "y " << p.y << " cb " << p.cb << " cr " << p.cr << ": r " << int{got.r}
                          << " g " << int{got.g} << " b " << int{got.b} << ", expected "
                          << int{want.r} << " " << int{want.g} << " " << int{want.b};
            if (++wrong == 5) {
                return;
            }
        }
    }
}

// Rows of several lengths, none of them or only some a multiple of a vector's width, starting
// at odd offsets in their buffers; nothing past the row may change.
TEST(Colour, RowsGiveThePixelByPixelValues)
{
    struct Case {
        int length;
        int offset;   // pixels into the buffer
        bool nominal; // host values within 0..4096 and -2048..2048, or any 16-bit ones
    };
    const Case cases[] = {{0, 0, true},   {1, 1, false},   {7, 0, true},    {15, 3, false},
                          {16, 1, true},  {17, 0, false},  {33, 5, true},   {63, 2, false},
                          {100, 7, true}, {1285, 1, true}, {1285, 0, false}};
    std::mt19937 random(11);
    constexpr int slack = 8; // pixels after the row that must stay as they were
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", offset " + std::to_string(c.offset));
        const size_t pixels = static_cast<size_t>(c.offset + c.length + slack);

        std::vector<unsigned char> rgb(3 * pixels);
        for (unsigned char& v : rgb) {
            v = static_cast<unsigned char>(random());
        }
        std::vector<PIXEL_YC> yc(pixels, PIXEL_YC{-1, -1, -1});
        sim::rgb_to_yc_row(rgb.data() + 3 * c.offset, yc.data() + c.offset, c.length);
        for (size_t i = 0; i < pixels; i++) {
            const unsigned char* p = &rgb[3 * i];
            const bool inside =
                i >= static_cast<size_t>(c.offset) && i < static_cast<size_t>(c.offset + c.length);
            const PIXEL_YC want =
                inside ? sim::rgb_to_yc(PIXEL{p[2], p[1], p[0]}) : PIXEL_YC{-1, -1, -1};
            ASSERT_TRUE(same(yc[i], want)) << "pixel " << i;
        }

        for (PIXEL_YC& p : yc) {
            const uint32_t a = random(), b = random();
            p = c.nominal ? PIXEL_YC{static_cast<short>(a % 4097),
                                     static_cast<short>(static_cast<int>(a >> 16) % 4097 - 2048),
                                     static_cast<short>(static_cast<int>(b % 4097) - 2048)}
                          : PIXEL_YC{static_cast<short>(a), static_cast<short>(a >> 16),
                                     static_cast<short>(b)};
        }
        std::vector<unsigned char> out(3 * pixels, 0xa5);
        sim::yc_to_rgb_row(yc.data() + c.offset, out.data() + 3 * c.offset, c.length);
        for (size_t i = 0; i < pixels; i++) {
            const bool inside =
                i >= static_cast<size_t>(c.offset) && i < static_cast<size_t>(c.offset + c.length);
            const PIXEL p = inside ? sim::yc_to_rgb(yc[i]) : PIXEL{0xa5, 0xa5, 0xa5};
            ASSERT_EQ(out[3 * i], p.r) << "pixel " << i;
            ASSERT_EQ(out[3 * i + 1], p.g) << "pixel " << i;
            ASSERT_EQ(out[3 * i + 2], p.b) << "pixel " << i;
        }
    }
}

// The conversion is usable in constant expressions.
static_assert(sim::rgb_to_yc(PIXEL{255, 255, 255}).y == 4096);
static_assert(sim::yc_to_rgb(PIXEL_YC{4096, 0, 0}).g == 255);
