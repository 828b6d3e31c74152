/*
 * Tests the one-time fill of the region table: the first processing call that passes the guard
 * sets every entry to the middle third of the image, with cell 4, blur level 1 and REGION_ENABLE,
 * and clears `table_pending`. Before that call the table stays zero, and a reported frame count of
 * 10000 keeps it so. The fill happens once per load, uses the first image size and replaces any
 * table imported earlier.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "plugin_fixture.h"

namespace {

class RegionTableTest : public test::PluginTest {
  protected:
    // With "write" and "auto-write" off the first call only reads the table, so every entry
    // shows what the fill left.
    void show_without_recording(sim::Host& h)
    {
        h.set_check(CHECK_WRITE, 0);
        h.set_check(CHECK_AUTO_WRITE, 0);
        h.show();
    }

    // Checks each field of every entry and stops at the first entry that differs, printing all of
    // its fields.
    static void expect_every_entry(const REGION& want)
    {
        for (int i = 0; i < REGION_TABLE_SIZE; i++) {
            const REGION& e = region_table[i];
            ASSERT_TRUE(e.x == want.x && e.y == want.y && e.width == want.width &&
                        e.height == want.height && e.cell == want.cell &&
                        e.blur_level == want.blur_level && e.flags == want.flags)
                << "entry " << i << ": " << e.x << ", " << e.y << ", " << e.width << ", "
                << e.height << ", " << e.cell << ", " << e.blur_level << ", " << e.flags;
        }
    }
};

TEST_F(RegionTableTest, FirstCallFillsTheMiddleThird)
{
    struct Case {
        int w, h;
        REGION want;
    };
    // 640 / 3 = 213 and 480 / 3 = 160; 1280 / 3 = 426 and 720 / 3 = 240, rounded down.
    for (const Case& c : {Case{640, 480, {213, 160, 213, 160, 4, 1, REGION_ENABLE}},
                          Case{1280, 720, {426, 240, 426, 240, 4, 1, REGION_ENABLE}}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        test::reset_plugin();
        sim::Host& h = open(c.w, c.h, 1);
        show_without_recording(h);
        expect_every_entry(c.want);
        EXPECT_EQ(table_pending, 0);
    }
}

TEST_F(RegionTableTest, NothingIsFilledBeforeTheFirstCallThatPassesTheGuard)
{
    sim::Host& h = open(640, 480, 2);
    expect_every_entry(REGION{});
    // With a reported frame count of 10000, the call is turned away: the table stays zero and the
    // fill stays pending.
    h.set_reported_frame_count(10000);
    show_without_recording(h);
    expect_every_entry(REGION{});
    EXPECT_EQ(table_pending, 1);

    h.set_reported_frame_count(9999);
    h.show();
    EXPECT_EQ(region_table[REGION_TABLE_SIZE - 1].x, 213) << "the last entry is filled too";
}

TEST_F(RegionTableTest, FillsOncePerLoadWithTheFirstImageSize)
{
    sim::Host& first = open(640, 480, 1);
    show_without_recording(first);
    // The second image size is ignored, since the table was filled by the first call.
    sim::Host& second = open(1280, 720, 1);
    show_without_recording(second);
    expect_every_entry(REGION{213, 160, 213, 160, 4, 1, REGION_ENABLE});
}

TEST_F(RegionTableTest, ATableImportedBeforeTheFirstCallIsReplacedByTheFill)
{
    test::TempDir dir;
    std::vector<char> file(REGION_FILE_BYTES, 0x5A);
    std::FILE* f = std::fopen((dir / "in.dat").c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    sim::Host& h = open(640, 480, 1);
    h.queue_dialog((dir / "in.dat").string());
    h.import_regions();
    // Two 0x5A bytes make the 16-bit x 0x5A5A, so the import did reach the table before the fill.
    EXPECT_EQ(region_table[0].x, 0x5A5A);
    show_without_recording(h);
    expect_every_entry(REGION{213, 160, 213, 160, 4, 1, REGION_ENABLE});
}

} // namespace
