// The headless host's colour conversion: the tools rely on untouched pixels surviving the trip
// into the host's scale and back, and the conversion must give the bytes of the plain 64-bit
// formulation in colour_reference.h (colour_proof checks yc_to_rgb over every host value).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sim/colour.h"
#include "sim/colour_rows.h"
#include "tests/colour_reference.h"

namespace {

// Field-by-field equality for both pixel kinds, so the tests below can compare a whole pixel in
// one call.
bool same(PIXEL_YC a, PIXEL_YC b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }
bool same(PIXEL a, PIXEL b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

} // namespace

// Goes over all 2^24 colours and needs each to come back byte for byte after the trip into the
// host's scale and out again.
TEST(Colour, EveryEightBitColourSurvivesTheRoundTrip)
{
    int wrong = 0;
    for (int r = 0; r < 256; r++) {
        for (int g = 0; g < 256; g++) {
            for (int b = 0; b < 256; b++) {
                // The initializer lists blue first because PIXEL holds its bytes as b, g, r;
                // HostScaleEnds bears this out, where PIXEL{255, 0, 0} gives cb 2048.
                const PIXEL in{static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                               static_cast<unsigned char>(r)};
                const PIXEL out = sim::yc_to_rgb(sim::rgb_to_yc(in));
                if (out.r != in.r || out.g != in.g || out.b != in.b) {
                    ADD_FAILURE_AT(__FILE__, __LINE__) << r << "," << g << "," << b;
                    // After the fifth mismatch the return leaves all three loops, which ends the
                    // test so one systematic slip does not report millions of failures.
                    if (++wrong == 5) {
                        return;
                    }
                }
            }
        }
    }
}

// Worked through the reference: white gives y = 1000000 * 255 * 4096 / (255 * 10^6) = 4096. Its cb
// coefficients sum to -168736 - 331264 + 500000 = 0, and its cr coefficients to 0 as well. Pure
// blue gives cb = 500000 * 255 * 4096 / (255 * 10^6) = 2048, and pure red gives cr = 2048 the same
// way.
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
    // c's low byte becomes blue, bits 8 to 15 green and bits 16 to 23 red. The wrong < 5 condition
    // stops the sweep after the fifth reported mismatch.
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
    // Grid of 428 y values, 91 cb values and 82 cr values, 3,193,736 samples in all. The grid
    // reaches a few hundred past 0..4096 and ±2048, so channels below 0 and above 255 are compared
    // after clamping.
    std::vector<PIXEL_YC> samples;
    for (int y = -300; y <= 4400; y += 11) {
        for (int cb = -2400; cb <= 2400; cb += 53) {
            for (int cr = -2400; cr <= 2400; cr += 59) {
                samples.push_back(PIXEL_YC{static_cast<short>(y), static_cast<short>(cb),
                                           static_cast<short>(cr)});
            }
        }
    }
    // All 125 combinations of the 16-bit limits and the nominal ends. The reference works in 64
    // bits, so even 32767 * 1772000 * 255 fits there, and the bytes sim gives must match its
    // clamped result.
    for (int y : {-32768, -1, 0, 4096, 32767}) {
        for (int cb : {-32768, -2048, 0, 2048, 32767}) {
            for (int cr : {-32768, -2048, 0, 2048, 32767}) {
                samples.push_back(PIXEL_YC{static_cast<short>(y), static_cast<short>(cb),
                                           static_cast<short>(cr)});
            }
        }
    }
    // The fixed seed gives the same million random pixels on every run, so a failure reproduces.
    // Each pixel takes y from a's low 16 bits, cb from a's high 16 bits and cr from b's low 16
    // bits.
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
    // Lengths sit on and either side of 16, 32 and 64, and include 0 and 1285. Odd offsets move
    // the start of the row off the start of its buffer. A length of 0 must write nothing at all.
    const Case cases[] = {{0, 0, true},   {1, 1, false},   {7, 0, true},    {15, 3, false},
                          {16, 1, true},  {17, 0, false},  {33, 5, true},   {63, 2, false},
                          {100, 7, true}, {1285, 1, true}, {1285, 0, false}};
    std::mt19937 random(11);
    constexpr int slack = 8; // pixels after the row that must stay as they were
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", offset " + std::to_string(c.offset));
        // For example, {1285, 1} gives 1 + 1285 + 8 = 1294 pixels, that is 3882 RGB bytes.
        const size_t pixels = static_cast<size_t>(c.offset + c.length + slack);

        std::vector<unsigned char> rgb(3 * pixels);
        for (unsigned char& v : rgb) {
            v = static_cast<unsigned char>(random());
        }
        // y = -1 marks unwritten pixels. No 8-bit colour can give it, because the reference y is a
        // sum of non-negative terms.
        std::vector<PIXEL_YC> yc(pixels, PIXEL_YC{-1, -1, -1});
        sim::rgb_to_yc_row(rgb.data() + 3 * c.offset, yc.data() + c.offset, c.length);
        // Every pixel of the buffer is checked: those before the offset and the slack after the
        // row must still hold the marker.
        for (size_t i = 0; i < pixels; i++) {
            const unsigned char* p = &rgb[3 * i];
            const bool inside =
                i >= static_cast<size_t>(c.offset) && i < static_cast<size_t>(c.offset + c.length);
            const PIXEL_YC want =
                inside ? sim::rgb_to_yc(PIXEL{p[2], p[1], p[0]}) : PIXEL_YC{-1, -1, -1};
            ASSERT_TRUE(same(yc[i], want)) << "pixel " << i;
        }

        // In nominal cases a % 4097 gives y in 0..4096, and the same remainder minus 2048 gives cb
        // and cr in -2048..2048. Other cases take whole 16-bit values, so the row's clamping is
        // exercised too.
        for (PIXEL_YC& p : yc) {
            const uint32_t a = random(), b = random();
            p = c.nominal ? PIXEL_YC{static_cast<short>(a % 4097),
                                     static_cast<short>(static_cast<int>(a >> 16) % 4097 - 2048),
                                     static_cast<short>(static_cast<int>(b % 4097) - 2048)}
                          : PIXEL_YC{static_cast<short>(a), static_cast<short>(a >> 16),
                                     static_cast<short>(b)};
        }
        // 0xa5 marks bytes the row must not touch. Inside the row a real 0xa5 is fine, since the
        // expected value is computed separately.
        std::vector<unsigned char> out(3 * pixels, 0xa5);
        sim::yc_to_rgb_row(yc.data() + c.offset, out.data() + 3 * c.offset, c.length);
        for (size_t i = 0; i < pixels; i++) {
            const bool inside =
                i >= static_cast<size_t>(c.offset) && i < static_cast<size_t>(c.offset + c.length);
            const PIXEL p = inside ? sim::yc_to_rgb(yc[i]) : PIXEL{0xa5, 0xa5, 0xa5};
            // The output row is in R, G, B byte order, so byte 0 of each pixel is compared with
            // red.
            ASSERT_EQ(out[3 * i], p.r) << "pixel " << i;
            ASSERT_EQ(out[3 * i + 1], p.g) << "pixel " << i;
            ASSERT_EQ(out[3 * i + 2], p.b) << "pixel " << i;
        }
    }
}

// Each row form this processor runs (colour_proof goes over every input): every 8-bit colour in
// one row, and host pixels (nominal, extreme and random) in rows of every length up to a few
// vectors, at each alignment; nothing outside the row is written.
TEST(Colour, EveryRowFormGivesThePixelByPixelValues)
{
    using sim::colour_rows::Form;
    // All 2^24 colours in one row of 50,331,648 bytes, R first, with colour c's top byte as red.
    std::vector<unsigned char> colours(3 << 24);
    for (int c = 0; c < 1 << 24; c++) {
        colours[3 * c] = static_cast<unsigned char>(c >> 16);
        colours[3 * c + 1] = static_cast<unsigned char>(c >> 8);
        colours[3 * c + 2] = static_cast<unsigned char>(c);
    }
    std::vector<PIXEL_YC> samples;
    std::mt19937 random(13);
    for (int i = 0; i < 200000; i++) {
        const uint32_t a = random(), b = random();
        // Every third sample takes whole 16-bit values. The rest fall in -150..4249 for y and
        // -2200..2199 for cb and cr, just past the nominal range on each side.
        samples.push_back(i % 3 == 0 ? PIXEL_YC{static_cast<short>(a), static_cast<short>(a >> 16),
                                                static_cast<short>(b)}
                                     : PIXEL_YC{static_cast<short>(a % 4400 - 150),
                                                static_cast<short>((a >> 16) % 4400 - 2200),
                                                static_cast<short>(b % 4400 - 2200)});
    }
    // 110 samples at and around the edges 0, 4096 and ±2048 and the 16-bit limits, with cr equal
    // to cb or to its negation.
    for (int e : {-32768, -2049, -2048, -1, 0, 1, 2048, 4095, 4096, 4097, 32767}) {
        for (int f : {-32768, -2048, 0, 2048, 32767}) {
            samples.push_back(
                PIXEL_YC{static_cast<short>(e), static_cast<short>(f), static_cast<short>(-f)});
            samples.push_back(
                PIXEL_YC{static_cast<short>(e), static_cast<short>(f), static_cast<short>(f)});
        }
    }
    for (Form form : {Form::pixels, Form::avx2}) {
        // A form that this processor cannot run is skipped instead of failed, so the test still
        // passes on machines without it.
        if (!sim::colour_rows::can_run(form)) {
            continue;
        }
        SCOPED_TRACE(form == Form::avx2 ? "avx2" : "pixels");
        std::vector<PIXEL_YC> yc(1 << 24);
        // One call over the whole 2^24-pixel row exercises the long-row path of each form.
        sim::colour_rows::rgb_to_yc(form, colours.data(), yc.data(), 1 << 24);
        for (int c = 0; c < 1 << 24; c++) {
            const unsigned char* p = &colours[3 * c];
            ASSERT_TRUE(same(yc[c], sim::rgb_to_yc(PIXEL{p[2], p[1], p[0]}))) << "colour " << c;
        }
        std::vector<unsigned char> rgb(3 * samples.size());
        sim::colour_rows::yc_to_rgb(form, samples.data(), rgb.data(),
                                    static_cast<int>(samples.size()));
        for (size_t i = 0; i < samples.size(); i++) {
            const PIXEL want = sim::yc_to_rgb(samples[i]);
            ASSERT_TRUE(rgb[3 * i] == want.r && rgb[3 * i + 1] == want.g &&
                        rgb[3 * i + 2] == want.b)
                << "y " << samples[i].y << " cb " << samples[i].cb << " cr " << samples[i].cr;
        }
        // Short rows of 0 to 40 pixels at offsets 0 to 2. Each buffer is one pixel longer than the
        // row, so the pixel just past the end is checked against its marker.
        for (int length = 0; length <= 40; length++) {
            for (int offset = 0; offset < 3; offset++) {
                const size_t end = static_cast<size_t>(offset + length);
                std::vector<PIXEL_YC> to_yc(end + 1, PIXEL_YC{-1, -1, -1});
                // The source start moves with the length, pixel 999 * length of the colours and
                // sample 7 * length. Different lengths therefore see different colours, at most
                // 39,999 and 319 items in.
                sim::colour_rows::rgb_to_yc(form, &colours[3 * (999 * length)], &to_yc[offset],
                                            length);
                std::vector<unsigned char> to_rgb(3 * (end + 1), 0xa5);
                sim::colour_rows::yc_to_rgb(form, &samples[7 * length], &to_rgb[3 * offset],
                                            length);
                for (size_t i = 0; i <= end; i++) {
                    const bool inside = i >= static_cast<size_t>(offset) && i < end;
                    PIXEL_YC want_yc{-1, -1, -1};
                    PIXEL want{0xa5, 0xa5, 0xa5};
                    if (inside) {
                        // k is the pixel's place within the row, which maps it back to the source
                        // item the row was handed.
                        const size_t k = i - static_cast<size_t>(offset);
                        const unsigned char* c = &colours[3 * (999 * length + k)];
                        want_yc = sim::rgb_to_yc(PIXEL{c[2], c[1], c[0]});
                        want = sim::yc_to_rgb(samples[7 * length + k]);
                    }
                    ASSERT_TRUE(same(to_yc[i], want_yc)) << length << " at " << offset;
                    ASSERT_TRUE(to_rgb[3 * i] == want.r && to_rgb[3 * i + 1] == want.g &&
                                to_rgb[3 * i + 2] == want.b)
                        << length << " at " << offset;
                }
            }
        }
    }
}

// The four-byte rows (R, G, B, alpha) of each form: every 8-bit colour with varied alpha, host
// pixels back at every length up to a few vectors and each alignment; alpha is never changed,
// and nothing outside the row is written.
TEST(Colour, EveryRgbaRowFormGivesThePixelByPixelValuesAndKeepsAlpha)
{
    using sim::colour_rows::Form;
    std::vector<unsigned char> colours(4 << 24);
    for (int c = 0; c < 1 << 24; c++) {
        colours[4 * c] = static_cast<unsigned char>(c >> 16);
        colours[4 * c + 1] = static_cast<unsigned char>(c >> 8);
        colours[4 * c + 2] = static_cast<unsigned char>(c);
        // Alpha is (c * 37 >> 3) cut to a byte, so it varies from pixel to pixel. Any slip that
        // lets it leak into the colour or get overwritten then shows up.
        colours[4 * c + 3] = static_cast<unsigned char>(c * 37 >> 3);
    }
    std::mt19937 random(17);
    std::vector<PIXEL_YC> samples(4096);
    for (PIXEL_YC& p : samples) {
        const uint32_t a = random(), b = random();
        // b's low bit picks between whole 16-bit values and the near-nominal range. cr comes from
        // b >> 8, so it does not depend on that choice bit.
        p = b & 1 ? PIXEL_YC{static_cast<short>(a), static_cast<short>(a >> 16),
                             static_cast<short>(b >> 8)}
                  : PIXEL_YC{static_cast<short>(a % 4400 - 150),
                             static_cast<short>((a >> 16) % 4400 - 2200),
                             static_cast<short>((b >> 8) % 4400 - 2200)};
    }
    for (Form form : {Form::pixels, Form::avx2}) {
        if (!sim::colour_rows::can_run(form)) {
            continue;
        }
        SCOPED_TRACE(form == Form::avx2 ? "avx2" : "pixels");
        std::vector<PIXEL_YC> yc(1 << 24);
        sim::colour_rows::rgba_to_yc(form, colours.data(), yc.data(), 1 << 24);
        for (int c = 0; c < 1 << 24; c++) {
            const unsigned char* p = &colours[4 * c];
            // Only bytes 0 to 2 feed the expected value, so the conversion must ignore alpha
            // completely.
            ASSERT_TRUE(same(yc[c], sim::rgb_to_yc(PIXEL{p[2], p[1], p[0]}))) << "colour " << c;
        }
        for (int length = 0; length <= 40; length++) {
            for (int offset = 0; offset < 3; offset++) {
                const size_t end = static_cast<size_t>(offset + length);
                // The whole buffer, alpha and the pixels outside the row included, is filled with
                // random bytes. A copy of it is kept in was to compare against.
                std::vector<unsigned char> rgba(4 * (end + 1));
                for (unsigned char& v : rgba) {
                    v = static_cast<unsigned char>(random());
                }
                const std::vector<unsigned char> was = rgba;
                // Sources start at sample 50 * length; with length at most 40 the last one read is
                // 2039, well inside the 4096 samples.
                sim::colour_rows::yc_to_rgba(form, &samples[50 * length], &rgba[4 * offset],
                                             length);
                for (size_t i = 0; i <= end; i++) {
                    const bool inside = i >= static_cast<size_t>(offset) && i < end;
                    const unsigned char* got = &rgba[4 * i];
                    const unsigned char* before = &was[4 * i];
                    // Alpha is compared for every pixel, inside the row and out, because
                    // yc_to_rgba must write only R, G and B.
                    ASSERT_EQ(got[3], before[3]) << "alpha of " << i << ", " << length;
                    if (!inside) {
                        ASSERT_TRUE(got[0] == before[0] && got[1] == before[1] &&
                                    got[2] == before[2])
                            << "pixel " << i << " outside the row of " << length;
                        continue;
                    }
                    const PIXEL want =
                        sim::yc_to_rgb(samples[50 * length + i - static_cast<size_t>(offset)]);
                    ASSERT_TRUE(got[0] == want.r && got[1] == want.g && got[2] == want.b)
                        << length << " at " << offset << ", pixel " << i;
                }
            }
        }
    }
}

// The conversion is usable in constant expressions.
static_assert(sim::rgb_to_yc(PIXEL{255, 255, 255}).y == 4096);
// These compile only while both conversions can run at compile time. For y = 4096, the reference
// gives green = divide_rounded(4096 * 10^6 * 255, 4096 * 10^6) = 255.
static_assert(sim::yc_to_rgb(PIXEL_YC{4096, 0, 0}).g == 255);
