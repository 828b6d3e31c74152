/*
 * Tests the plugin's image effects directly on the host's working buffer. The fixture fills the
 * whole allocated buffer, with row stride max_w, with seeded random YC values and keeps a copy.
 * Each test applies mosaic, blur, black, invert or outline to a rectangle and compares pixels
 * against that copy. Mosaic and blur expectations are traced by hand, and blur is also checked
 * against a plain 7 x 7 reference over random images on each selectable code path. A last test
 * feeds out-of-range rectangles to each effect.
 */
#include <gtest/gtest.h>

#include <random>
#include <span>

#include "plugin_fixture.h"
#include "render/blur.h"
#include "render/effects.h"
#include "sim/colour.h"

namespace {

// Effects called directly on the host's working image, which holds a known pattern.
class EffectsTest : public test::PluginTest {
  protected:
    // Snapshot of the full buffer taken at the end of prepare; was() reads from it.
    sim::Image original;

    void prepare(int w, int h, int max_w = 0, int max_h = 0, unsigned seed = 7)
    {
        sim::Host& host = open(w, h, 1, max_w, max_h);
        std::mt19937 rng(seed);
        // The three rng() calls sit in a braced list, which evaluates left to right, so a given
        // seed always yields the same y, cb, cr sequence: y in 0..4096 and cb, cr in -2048..2048.
        for (PIXEL_YC& p : buffer()) {
            p = PIXEL_YC{static_cast<short>(rng() % 4097), static_cast<short>(rng() % 4097 - 2048),
                         static_cast<short>(rng() % 4097 - 2048)};
        }
        original.assign(buffer().begin(), buffer().end());
        (void)host;
    }
    std::span<PIXEL_YC> buffer()
    {
        FILTER_PROC_INFO& i = host().proc_info();
        // The span covers max_w * max_h, not just the picture, so the checks also catch writes
        // into columns beyond the picture width.
        return {i.ycp_edit, static_cast<size_t>(i.max_w) * i.max_h};
    }
    PIXEL_YC& at(int x, int y)
    {
        return buffer()[static_cast<size_t>(y) * host().proc_info().max_w + x];
    }
    const PIXEL_YC& was(int x, int y) const
    {
        // Uses the same max_w stride as at(), so at(x, y) and was(x, y) name the same pixel.
        return original[static_cast<size_t>(y) * host_->proc_info().max_w + x];
    }
    FILTER* fp() { return &host().filter(); }
    FILTER_PROC_INFO* fpip() { return &host().proc_info(); }

    // Every pixel outside [x0, x1) x [y0, y1) is as it was.
    void expect_unchanged_outside(int x0, int x1, int y0, int y1)
    {
        const FILTER_PROC_INFO& i = host().proc_info();
        // Scans the whole allocated buffer; passing an empty rectangle such as (0, 0, 0, 0)
        // asserts that nothing changed at all, and ASSERT stops at the first differing pixel.
        for (int y = 0; y < i.max_h; y++) {
            for (int x = 0; x < i.max_w; x++) {
                if (x >= x0 && x < x1 && y >= y0 && y < y1) {
                    continue;
                }
                ASSERT_TRUE(same(at(x, y), was(x, y))) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    static bool same(const PIXEL_YC& a, const PIXEL_YC& b)
    {
        return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
    }
};

TEST_F(EffectsTest, MosaicTakesEachSquaresAnchorOnAGridAtTheOrigin)
{
    struct Case {
        const char* what;
        int x0, x1, y0, y1, cell;
        int px, py, ax, ay; // pixel (px, py) takes the value of anchor (ax, ay)
    };
    // Anchors lie on multiples of the cell counted from 0, not from x0: in the first case pixel
    // (14, 15) takes (8, 8) although the rectangle starts at 13. In "inside one square", the
    // anchor (0, 0) lies outside the rectangle yet must still stay unchanged. A negative cell
    // gives the same result as its magnitude.
    const Case cases[] = {
        {"start inside a square", 13, 20, 13, 20, 8, 14, 15, 8, 8},
        {"next square", 13, 20, 13, 20, 8, 19, 16, 16, 16},
        {"mixed", 13, 20, 13, 20, 8, 14, 17, 8, 16},
        {"inside one square", 3, 7, 3, 7, 8, 6, 6, 0, 0},
        {"negative cell", 13, 20, 13, 20, -8, 14, 17, 8, 16},
        {"cell of -32768", 5, 30, 5, 30, -32768, 29, 29, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(64, 48);
        mosaic_region(fp(), fpip(), c.x0, c.x1, c.y0, c.y1, c.cell);
        EXPECT_TRUE(same(at(c.px, c.py), was(c.ax, c.ay)));
        expect_unchanged_outside(c.x0, c.x1, c.y0, c.y1);
    }
}

TEST_F(EffectsTest, MosaicThatChangesNothing)
{
    struct Case {
        const char* what;
        int x0, x1, y0, y1, cell;
    };
    // Nothing may change: cell 1 makes each pixel its own anchor, cell 0 and an empty width do
    // nothing, and rectangles starting at column 639 or row 479 lie entirely in the area the
    // mosaic never touches.
    for (const Case& c : {Case{"cell 1", 0, 64, 0, 48, 1}, Case{"cell 0", 0, 64, 0, 48, 0},
                          Case{"empty", 20, 20, 0, 48, 4}, Case{"past 639", 639, 700, 0, 48, 4},
                          Case{"past 479", 0, 64, 479, 500, 4}}) {
        SCOPED_TRACE(c.what);
        prepare(700, 500);
        mosaic_region(fp(), fpip(), c.x0, c.x1, c.y0, c.y1, c.cell);
        expect_unchanged_outside(0, 0, 0, 0);
    }
}

TEST_F(EffectsTest, MosaicNeverReachesColumn639OrRow479)
{
    prepare(700, 500);
    mosaic_region(fp(), fpip(), 600, 700, 440, 500, 8);
    // With cell 8, pixel (638, 478) takes anchor (632, 472), the last grid point below it; column
    // 639 and row 479 are left as they were, even inside the requested rectangle.
    EXPECT_TRUE(same(at(638, 478), was(632, 472)));
    expect_unchanged_outside(600, 639, 440, 479);
}

// Obviously correct: each window summed from its 49 pixels of the image at the pass's start.
void reference_blur(std::vector<PIXEL_YC>& img, int stride, int x0, int x1, int y0, int y1)
{
    // Every window reads the image as it was when the pass started, never pixels already blurred
    // in this pass, and only pixels at least 3 from each edge of the rectangle are written.
    const std::vector<PIXEL_YC> start = img;
    for (int y = y0 + 3; y < y1 - 3; y++) {
        for (int x = x0 + 3; x < x1 - 3; x++) {
            int sy = 0, scb = 0, scr = 0;
            for (int dy = -3; dy <= 3; dy++) {
                for (int dx = -3; dx <= 3; dx++) {
                    const PIXEL_YC& p = start[static_cast<size_t>(y + dy) * stride + x + dx];
                    sy += p.y;
                    scb += p.cb;
                    scr += p.cr;
                }
            }
            // The int sums hold even 49 * 32767, and / truncates toward zero, which the real blur
            // must match.
            img[static_cast<size_t>(y) * stride + x] =
                PIXEL_YC{static_cast<short>(sy / 49), static_cast<short>(scb / 49),
                         static_cast<short>(scr / 49)};
        }
    }
}

class BlurPaths : public EffectsTest, public ::testing::WithParamInterface<int> {
  protected:
    // The base SetUp runs first so the host is ready, then AVX2 is skipped where automatic
    // detection would not choose it; the global blur_path forces the path under test.
    void SetUp() override
    {
        EffectsTest::SetUp();
        if (GetParam() == BLUR_PATH_AVX2 && blur_auto_path() != BLUR_PATH_AVX2) {
            GTEST_SKIP() << "this processor has no AVX2";
        }
        blur_path = GetParam();
    }
    // Restores automatic path choice so later tests are not left on a forced path.
    void TearDown() override { blur_path = BLUR_PATH_AUTO; }
};

TEST_P(BlurPaths, MatchesTheReferenceOverRandomImagesAndRectangles)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 60; round++) {
        // Widths 8..127 and heights 8..67, with max_w up to two wider than w so the stride can
        // exceed the picture.
        const int w = 8 + static_cast<int>(rng() % 120), h = 8 + static_cast<int>(rng() % 60);
        prepare(w, h, w + static_cast<int>(rng() % 3), h, static_cast<unsigned>(round));
        if (round % 2) {
            // Odd rounds push every y to a 16-bit extreme so window sums reach about plus or minus
            // 1.6 million.
            for (PIXEL_YC& p : buffer()) { // extremes: sums far from zero, both signs
                p.y = static_cast<short>(rng() % 2 ? -32768 : 32767);
            }
        }
        const int stride = fpip()->max_w;
        // x1 falls in x0..w, so empty and full-width rectangles both occur; the same holds for y.
        const int x0 = static_cast<int>(rng() % w),
                  x1 = x0 + static_cast<int>(rng() % (w - x0 + 1));
        const int y0 = static_cast<int>(rng() % h),
                  y1 = y0 + static_cast<int>(rng() % (h - y0 + 1));
        const int passes = 1 + static_cast<int>(rng() % 3);
        std::vector<PIXEL_YC> want(buffer().begin(), buffer().end());
        // The reference and the real blur run in step for one to three passes over the same
        // rectangle, so later passes read blurred input on both sides.
        for (int p = 0; p < passes; p++) {
            reference_blur(want, stride, x0, x1, y0, y1);
            blur_region(fp(), fpip(), x0, x1, y0, y1, 3);
        }
        // Compares the whole buffer, padding included, and reports the pixel's column and row from
        // its index.
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_TRUE(same(buffer()[i], want[i]))
                << "round " << round << ", rectangle " << x0 << ".." << x1 << " x " << y0 << ".."
                << y1 << ", pixel " << i % stride << ", " << i / stride;
        }
    }
}

TEST_P(BlurPaths, TruncatesTowardZero)
{
    for (int sum : {-97, -48, 48, 97}) {
        SCOPED_TRACE(sum);
        prepare(20, 20);
        std::fill(buffer().begin(), buffer().end(), PIXEL_YC{0, 0, 0});
        at(5, 5) = PIXEL_YC{static_cast<short>(sum), static_cast<short>(-sum), 0};
        // Only (5, 5) is nonzero, so its window sum is just sum: -97 / 49 gives -1 rather than the
        // floor -2, and -48 / 49 gives 0.
        blur_region(fp(), fpip(), 2, 9, 2, 9, 3); // exactly 7 x 7: only (5, 5) changes
        EXPECT_EQ(at(5, 5).y, sum / 49);
        EXPECT_EQ(at(5, 5).cb, -sum / 49);
    }
}

INSTANTIATE_TEST_SUITE_P(, BlurPaths, ::testing::Values(BLUR_PATH_GENERIC, BLUR_PATH_AVX2),
                         [](const auto& param_info) {
                             // Names the instances "generic" and "avx2" in test output.
                             return param_info.param == BLUR_PATH_AVX2 ? "avx2" : "generic";
                         });

TEST_F(EffectsTest, BlurTouchesOnlyTheInteriorAndNeedsSevenPixels)
{
    prepare(40, 40);
    // A 6-pixel side leaves no interior: x0 + 3 = 8 equals x1 - 3 = 8, so nothing may change.
    blur_region(fp(), fpip(), 5, 11, 5, 30, 3); // 6 wide
    blur_region(fp(), fpip(), 5, 30, 5, 11, 3); // 6 high
    expect_unchanged_outside(0, 0, 0, 0);
    // Exactly 7 x 7 from 5 to 12 gives the single interior pixel (8, 8).
    blur_region(fp(), fpip(), 5, 12, 5, 12, 3);
    expect_unchanged_outside(8, 9, 8, 9);
    // Takes a new snapshot, because (8, 8) has just changed.
    original.assign(buffer().begin(), buffer().end());
    blur_region(fp(), fpip(), 10, 30, 10, 35, 3);
    expect_unchanged_outside(13, 27, 13, 32); // the 3-pixel band too

    std::fill(buffer().begin(), buffer().end(), PIXEL_YC{-1000, 300, -7});
    original.assign(buffer().begin(), buffer().end());
    // Every window sums 49 equal values, e.g. -49000 / 49 = -1000, so a uniform image comes back
    // identical.
    blur_region(fp(), fpip(), 0, 40, 0, 40, 3);
    expect_unchanged_outside(0, 0, 0, 0); // uniform stays uniform
}

TEST_F(EffectsTest, BlackAndInversionTouchOnlyTheRectangle)
{
    prepare(50, 40);
    black_region(fp(), fpip(), 10, 20, 5, 15);
    // The rectangle is half-open: (10, 5) and (19, 14) are its first and last pixels.
    EXPECT_TRUE(same(at(10, 5), PIXEL_YC{0, 0, 0}));
    EXPECT_TRUE(same(at(19, 14), PIXEL_YC{0, 0, 0}));
    expect_unchanged_outside(10, 20, 5, 15);

    prepare(50, 40);
    invert_region(fp(), fpip(), 10, 20, 5, 15);
    for (int y = 5; y < 15; y++) {
        for (int x = 10; x < 20; x++) {
            // Expected inversion goes from YC to RGB, takes 255 minus each channel, and converts
            // back to YC.
            PIXEL rgb = sim::yc_to_rgb(was(x, y));
            rgb = PIXEL{static_cast<unsigned char>(255 - rgb.b),
                        static_cast<unsigned char>(255 - rgb.g),
                        static_cast<unsigned char>(255 - rgb.r)};
            ASSERT_TRUE(same(at(x, y), sim::rgb_to_yc(rgb))) << x << ", " << y;
        }
    }
    expect_unchanged_outside(10, 20, 5, 15);
}

// Rectangles that an imported file can give, on a buffer allocated to the byte: the effects
// stay inside it, and inside it they change only the rectangle.
TEST_F(EffectsTest, HostileRectanglesStayInsideTheBuffer)
{
    struct Case {
        int x0, x1, y0, y1, cell;
    };
    // Cases cover the whole 16-bit range, negative starts, cell -32768 and -1, a single pixel at
    // the last column and row, rectangles wholly past or left of the picture, and reversed bounds.
    const Case cases[] = {
        {-32768, 32767, -32768, 32767, 4},
        {-5, 10, -5, 10, 0},
        {60, 100, 40, 80, -32768},
        {63, 64, 47, 48, 3},
        {64, 70, 48, 50, 2},
        {-20, -10, 5, 10, 7},
        {0, 64, 0, 48, -1},
        {30, 10, 40, 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + ".." + std::to_string(c.x1) + " x " +
                     std::to_string(c.y0) + ".." + std::to_string(c.y1));
        prepare(64, 48);
        mosaic_region(fp(), fpip(), c.x0, c.x1, c.y0, c.y1, c.cell);
        blur_region(fp(), fpip(), c.x0, c.x1, c.y0, c.y1, 3);
        black_region(fp(), fpip(), c.x0, c.x1, c.y0, c.y1);
        invert_region(fp(), fpip(), c.x0, c.x1, c.y0, c.y1);
        // The check runs before draw_outline, so the outline's pixels are never compared; that
        // call only has to return.
        expect_unchanged_outside(c.x0, c.x1, c.y0, c.y1);
        draw_outline(fp(), fpip(), c.x0, c.x1, c.y0, c.y1);
    }
}

} // namespace
