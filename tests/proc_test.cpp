/*
 * Tests the plug-in's processing of one frame through the headless host, checking the edit buffer
 * pixel by pixel. ProcTest::start opens the host and rebuilds frame 0 with the same make_video
 * call, which yields the same picture the host copied in, so `in` gives the untouched source.
 * `out` reads the processed buffer, whose rows are max_w apart, while `in` steps by the picture
 * width. A test calls start, then record to place an entry in region_table[0], then show; record
 * after start matters because start resets the host.
 */
#include <gtest/gtest.h>

#include <set>

#include "plugin_fixture.h"
#include "render/effects.h"
#include "sim/colour.h"

namespace {

// The expected result of the invert effect: the pixel goes to RGB, each of the three channels is
// complemented from 255, and the result goes back to YC.
PIXEL_YC inverted(PIXEL_YC p)
{
    const PIXEL rgb = sim::yc_to_rgb(p);
    return sim::rgb_to_yc(PIXEL{static_cast<unsigned char>(255 - rgb.b),
                                static_cast<unsigned char>(255 - rgb.g),
                                static_cast<unsigned char>(255 - rgb.r)});
}

bool same(const PIXEL_YC& a, const PIXEL_YC& b)
{
    return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
}

class ProcTest : public test::PluginTest {
  protected:
    // The frame as the host copies it in, before processing.
    sim::Image source;

    sim::Host& start(int w, int h, int frames = 3, int max_w = 0, int max_h = 0)
    {
        sim::Host& host = open(w, h, frames, max_w, max_h);
        source = test::make_video(w, h, frames).frames[0];
        return host;
    }
    const PIXEL_YC& out(int x, int y)
    {
        return host().edit_buffer()[y * host().proc_info().max_w + x];
    }
    const PIXEL_YC& in(int x, int y) { return source[y * host().proc_info().w + x]; }

    // The entry of frame 0 as the processing will use it, with the recording left alone.
    void record(REGION e)
    {
        // With table_pending cleared and both write boxes off, the processing reads
        // region_table[0] as set here rather than storing the controls over it.
        table_pending = 0;
        region_table[0] = e;
        host().set_check(CHECK_WRITE, 0);
        host().set_check(CHECK_AUTO_WRITE, 0);
    }
};

// A reported count of 10000 stops the call before anything happens: the picture stays the source,
// table_pending stays 1 and the window is not updated. At 9999 the call goes ahead, so 9999 is the
// largest count accepted.
TEST_F(ProcTest, FrameCountGuard)
{
    sim::Host& h = start(64, 48);
    h.set_reported_frame_count(10000);
    h.show();
    EXPECT_EQ(h.edit_image(), source);
    EXPECT_EQ(table_pending, 1);
    EXPECT_EQ(h.window_updates(), 0);

    h.set_reported_frame_count(9999);
    h.show();
    EXPECT_EQ(table_pending, 0);
    EXPECT_EQ(h.window_updates(), 1);
    EXPECT_NE(h.edit_image(), source) << "the outline is drawn";
}

// The first show sets current and previous frame to 0 and updates the window once. Frame numbers
// of 10000, -1 and INT_MAX must leave all of that, the picture and every byte of the table as they
// were.
TEST_F(ProcTest, FrameNumberOutsideTheTableChangesNothing)
{
    sim::Host& h = start(64, 48);
    h.show();
    const auto table = test::table_bytes();
    for (int frame : {10000, -1, 2147483647}) {
        SCOPED_TRACE(frame);
        h.set_reported_frame(frame);
        h.show();
        EXPECT_EQ(h.edit_image(), source);
        EXPECT_EQ(current_frame, 0);
        EXPECT_EQ(previous_frame, 0);
        EXPECT_EQ(h.window_updates(), 1);
        EXPECT_EQ(test::table_bytes(), table);
    }
}

// The first call stores the default controls as a 20 by 50 entry at the corner and draws its
// outline by inversion: rows 0 and 50 for columns 0 to 19, columns 0 and 20 for rows 0 to 49.
// Pixel (0, 0) lies on the top row and the left column, so it is inverted twice; the test runs two
// round trips instead of expecting the source back.
TEST_F(ProcTest, FirstCallDrawsTheDefaultOutlinePixelForPixel)
{
    sim::Host& h = start(640, 480);
    h.show();
    EXPECT_EQ(region_table[0].width, 20);
    EXPECT_EQ(region_table[0].height, 50);

    std::set<std::pair<int, int>> once;
    for (int c = 0; c < 20; c++) {
        once.insert({c, 0});
        once.insert({c, 50});
    }
    for (int r = 0; r < 50; r++) {
        once.insert({0, r});
        once.insert({20, r});
    }
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            PIXEL_YC want = in(x, y);
            if (x == 0 && y == 0) {
                want = inverted(inverted(want));
            } else if (once.count({x, y})) {
                want = inverted(want);
            }
            ASSERT_TRUE(same(out(x, y), want)) << "pixel (" << x << ", " << y << ")";
        }
    }
    EXPECT_TRUE(same(out(20, 50), in(20, 50))) << "the far corner is not touched";
}

// All eight combinations: effects run when saving or previewing, and the outline is drawn only
// while editing with show ticked.
TEST_F(ProcTest, ModesDecideEffectsAndOutline)
{
    for (int saving : {0, 1}) {
        for (int preview : {0, 1}) {
            for (int show : {0, 1}) {
                SCOPED_TRACE("saving " + std::to_string(saving) + ", preview " +
                             std::to_string(preview) + ", show " + std::to_string(show));
                test::reset_plugin();
                sim::Host& h = start(64, 48);
                // The rectangle covers x and y from 10 to 29, so (20, 20) is filled black, the
                // right line falls on x = 30, and x = 31 stays as it was.
                record(REGION{10, 10, 20, 20, 4, 1, REGION_ENABLE | REGION_BLACK});
                h.set_saving(saving);
                h.set_check(CHECK_PREVIEW, preview);
                h.set_check(CHECK_SHOW_REGION, show);
                h.show();
                const bool effects = saving || preview;
                const bool outline = !saving && show;
                EXPECT_EQ(same(out(20, 20), PIXEL_YC{0, 0, 0}), effects);
                EXPECT_EQ(!same(out(30, 15), in(30, 15)), outline) << "right line";
                EXPECT_TRUE(same(out(31, 15), in(31, 15)));
            }
        }
    }
}

// With every flag set, the inversion runs last and covers the black fill, so each pixel in x 4 to
// 43 and y 4 to 33 must be inverted black.
TEST_F(ProcTest, EffectsComeFromTheEntryInTheirOrder)
{
    sim::Host& h = start(64, 48);
    record(REGION{4, 4, 40, 30, 4, 2,
                  REGION_ENABLE | REGION_MOSAIC | REGION_BLUR | REGION_BLACK | REGION_INVERT});
    h.set_check(CHECK_SHOW_REGION, 0);
    h.show();
    for (int y = 4; y < 34; y++) {
        for (int x = 4; x < 44; x++) {
            ASSERT_TRUE(same(out(x, y), inverted(PIXEL_YC{0, 0, 0})))
                << "the inversion runs last, on the black fill";
        }
    }

    // Mosaic, then two blur passes: the same as the effects run by hand in that order.
    record(REGION{4, 4, 40, 30, 4, 2, REGION_ENABLE | REGION_MOSAIC | REGION_BLUR});
    h.show();
    const sim::Image result = h.edit_image();
    // Frame 0 goes back into the buffer so that the effects run by hand start from the picture the
    // processing started from. The bounds 4, 44, 4, 34 are x and y with width 40 and height 30
    // added, and level 2 gives two blur passes.
    std::copy(source.begin(), source.end(), h.proc_info().ycp_edit);
    mosaic_region(&h.filter(), &h.proc_info(), 4, 44, 4, 34, 4);
    blur_region(&h.filter(), &h.proc_info(), 4, 44, 4, 34, 3);
    blur_region(&h.filter(), &h.proc_info(), 4, 44, 4, 34, 3);
    EXPECT_EQ(h.edit_image(), result);

    // The live effect boxes do not count; the entry does.
    h.set_check(CHECK_BLACK, 1);
    h.set_check(CHECK_ENABLE, 1);
    record(REGION{4, 4, 40, 30, 4, 1, REGION_BLACK});
    h.show();
    EXPECT_EQ(h.edit_image(), source) << "REGION_ENABLE off: no effect";
}

// Any blur pass would alter the pixel before the inversion, so an exact inverted source at (20,
// 20) shows that no pass ran for levels 0 and -3.
TEST_F(ProcTest, BlurLevelZeroOrBelowRunsNoPass)
{
    for (int level : {0, -3}) {
        SCOPED_TRACE(level);
        sim::Host& h = start(64, 48);
        record(REGION{4, 4, 40, 30, 4, static_cast<int16_t>(level),
                      REGION_ENABLE | REGION_BLUR | REGION_INVERT});
        h.set_check(CHECK_SHOW_REGION, 0);
        h.show();
        EXPECT_TRUE(same(out(20, 20), inverted(in(20, 20))));
    }
}

// After the first show stores the defaults, black is ticked with write off. Only auto write stores
// it, and the write box then reads 1.
TEST_F(ProcTest, TickingAnEffectShowsOnlyWhenAutoWriteStoresIt)
{
    for (int auto_write : {0, 1}) {
        SCOPED_TRACE(auto_write);
        test::reset_plugin();
        sim::Host& h = start(64, 48);
        h.set_check(CHECK_SHOW_REGION, 0);
        h.show(); // stores the default controls, "write" on
        h.set_check(CHECK_WRITE, 0);
        h.set_check(CHECK_AUTO_WRITE, auto_write);
        h.set_check(CHECK_BLACK, 1);
        h.show();
        EXPECT_EQ(same(out(5, 5), PIXEL_YC{0, 0, 0}), auto_write == 1);
        EXPECT_EQ(h.check(CHECK_WRITE), auto_write);
    }
}

// Ends are x plus width and y plus height, capped. 640 + 300 = 940 becomes 864 and 480 + 300 = 780
// becomes 576. 600 + 264 and 400 + 176 land on the caps exactly. 863 and 575 are below the caps
// and stay as computed.
TEST_F(ProcTest, RectangleEndsAreCappedAt864And576)
{
    struct Case {
        int x, width, y, height, x1, y1;
    };
    for (const Case& c : {Case{640, 300, 480, 300, 864, 576}, Case{600, 264, 400, 176, 864, 576},
                          Case{600, 263, 400, 175, 863, 575}}) {
        SCOPED_TRACE(std::to_string(c.x1) + ", " + std::to_string(c.y1));
        test::reset_plugin();
        sim::Host& h = start(1280, 720, 1);
        record(REGION{static_cast<int16_t>(c.x), static_cast<int16_t>(c.y),
                      static_cast<int16_t>(c.width), static_cast<int16_t>(c.height), 4, 1,
                      REGION_ENABLE | REGION_BLACK});
        h.show();
        EXPECT_TRUE(same(out(c.x1 - 1, c.y1 - 1), PIXEL_YC{0, 0, 0}));
        EXPECT_TRUE(same(out(c.x1, c.y + 1), inverted(in(c.x1, c.y + 1)))) << "right line";
        EXPECT_TRUE(same(out(c.x1 + 1, c.y + 1), in(c.x1 + 1, c.y + 1)));
        EXPECT_TRUE(same(out(c.x + 1, c.y1), inverted(in(c.x + 1, c.y1)))) << "bottom line";
        EXPECT_TRUE(same(out(c.x + 1, c.y1 + 1), in(c.x + 1, c.y1 + 1)));
    }
}

// Entries an imported file can hold, on buffers allocated to the byte (the sanitizer build
// catches any access outside them), saving and editing: no pixel of the buffer changes outside
// the entry's rectangle, its end capped at 864 and 576, and, while editing, its outline. The
// buffer beyond the picture holds values of its own, so that a write landing there shows.
TEST_F(ProcTest, HostileEntriesStayInsideTheBuffer)
{
    const uint32_t all = REGION_ENABLE | REGION_MOSAIC | REGION_BLUR | REGION_BLACK | REGION_INVERT;
    const REGION entries[] = {
        {-32768, -32768, 32767, 32767, 0, 3, all},
        {32767, 32767, 32767, 32767, -32768, 10, all},
        {-5, -5, 20, 20, 1, 1, all},
        {60, 40, 10, 10, 3, 2, all},
        {63, 47, 1, 1, 2, 1, all},
        {64, 48, 0, 0, 2, 1, all},
        {10, 10, -20, -20, 4, 1, all},
        {-20, 30, 30, -40, 4, 1, all},
        {50, 20, 30, 10, 5, 1, all},
        {0, 0, 864, 576, 16, 2, all},
    };
    for (const REGION& e : entries) {
        for (int saving : {0, 1}) {
            // One buffer exactly the picture's size, and one wider by 6 and taller by 2, so that
            // writes past the picture land in memory the test can see.
            for (auto [max_w, max_h] : {std::pair{64, 48}, std::pair{70, 50}}) {
                SCOPED_TRACE(std::to_string(e.x) + ", " + std::to_string(e.y) + ", " +
                             std::to_string(e.width) + ", " + std::to_string(e.height) +
                             (saving ? ", saving" : ", editing") + " in a buffer of " +
                             std::to_string(max_w) + " x " + std::to_string(max_h));
                test::reset_plugin();
                sim::Host& h = start(64, 48, 1, max_w, max_h);
                record(e);
                h.set_saving(saving);
                sim::Image before;
                // The hook runs as processing begins. It fills the margin right of column 64 and
                // below row 48 with marker values, then copies the whole buffer as the picture
                // before processing.
                h.on_processing([&](const sim::Host&) {
                    PIXEL_YC* buffer = h.proc_info().ycp_edit;
                    for (int y = 0; y < max_h; y++) {
                        for (int x = 64; x < max_w; x++) {
                            buffer[y * max_w + x] = PIXEL_YC{static_cast<short>(100 + x), 7, 9};
                        }
                    }
                    for (int y = 48; y < max_h; y++) {
                        for (int x = 0; x < max_w; x++) {
                            buffer[y * max_w + x] = PIXEL_YC{static_cast<short>(200 + y), 7, 9};
                        }
                    }
                    before.assign(buffer, buffer + max_w * max_h);
                });
                h.show();

                const int x0 = e.x, y0 = e.y;
                // The same cap as the processing. For {10, 10, -20, -20}, x1 and y1 are -10, so
                // the inside and every outline range are empty and no pixel may change.
                const int x1 = std::min(x0 + e.width, 864), y1 = std::min(y0 + e.height, 576);
                const auto may_change = [&](int x, int y) {
                    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                    // Lines run from x0 up to but not including x1, and from y0 up to but not
                    // including y1, so the far corner (x1, y1) is never outline, as in the
                    // default-outline test.
                    const bool outline = ((y == y0 || y == y1) && x >= x0 && x < x1) ||
                                         ((x == x0 || x == x1) && y >= y0 && y < y1);
                    return inside || (!saving && outline);
                };
                const std::span<const PIXEL_YC> after = h.edit_buffer();
                ASSERT_EQ(after.size(), before.size());
                int changed_outside = 0;
                std::string first;
                for (int y = 0; y < max_h; y++) {
                    for (int x = 0; x < max_w; x++) {
                        const size_t i = static_cast<size_t>(y * max_w + x);
                        // The post-increment is 0 only for the first changed pixel, so only its
                        // position is kept for the message.
                        if (!may_change(x, y) && !same(after[i], before[i]) &&
                            changed_outside++ == 0) {
                            first = std::to_string(x) + ", " + std::to_string(y);
                        }
                    }
                }
                EXPECT_EQ(changed_outside, 0)
                    << "pixels changed outside the rectangle, the first at " << first;
            }
        }
    }
}

} // namespace
