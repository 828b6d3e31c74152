// vlptv merge: one table for objects that must share one copy of the filter.
#include <gtest/gtest.h>

#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"
#include "tests/tool_run.h"
#include "tools/tables/text.h"

namespace {

namespace fs = std::filesystem;
using test::region;

const uint32_t on = REGION_ENABLE;

tools::Table table_of(const std::vector<std::pair<int, REGION>>& entries)
{
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    for (const auto& [f, e] : entries) {
        table[static_cast<size_t>(f)] = e;
    }
    return table;
}

} // namespace

// On a 100x100 picture: both objects apart (frame 0 and 5), one only (1: a's, 2: b's, which
// a's disabled entry does not share), none (3), both over each other with different effects
// (4: 25% of the picture in the box around, 17% in the boxes), both side by side (6, nothing
// masked beyond them). Frames 4-6 are one run: 8%, 25% and 0% beyond the boxes.
TEST(Merge, BoxAroundTheObjectsPresentAndWhatItCosts)
{
    test::TempDir dir;
    const REGION a0 = region(10, 10, 20, 20, 4, 1, on | REGION_MOSAIC);
    const REGION b0 = region(50, 60, 10, 10, 4, 1, on | REGION_MOSAIC);
    const REGION b2 = region(40, 40, 10, 10, 8, 2, on | REGION_BLUR | REGION_INVERT);
    test::put(dir / "a.dat",
              tools::encode_table(table_of({{0, a0},
                                            {1, a0},
                                            {2, region(10, 10, 20, 20, 4, 1, REGION_MOSAIC)},
                                            {4, region(0, 0, 30, 30, 4, 1, on | REGION_MOSAIC)},
                                            {5, a0},
                                            {6, a0}})));
    test::put(dir / "b.dat",
              tools::encode_table(
                  table_of({{0, b0},
                            {2, b2},
                            {4, region(20, 20, 30, 30, 6, 2, on | REGION_BLUR | REGION_INVERT)},
                            {5, b0},
                            {6, region(30, 10, 20, 20, 4, 1, on | REGION_MOSAIC)}})));
    const test::Outcome run =
        test::vlptv(dir.path(), {"merge", "--size", "100x100", "a.dat", "b.dat", "m.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "merged 2 tables for a 100x100 picture:\n"
                       "  frame 0: a.dat and b.dat: the box around masks up to 25.0% of the "
                       "picture beyond the boxes (frame 0), 25.0% on average\n"
                       "  frame 1: a.dat alone: its entry as it is\n"
                       "  frame 2: b.dat alone: its entry as it is\n"
                       "  frame 3: no table masks: the entry is off\n"
                       "  frames 4-6: a.dat and b.dat: the box around masks up to 25.0% of the "
                       "picture beyond the boxes (frame 5), 11.0% on average\n"
                       "  frames 7-9999: no table masks: the entry is off\n"
                       "wrote m.dat\n");
    EXPECT_EQ(run.err, "vlptv: warning: frame 4: the tables' effects differ (a.dat: mosaic cell "
                       "4; b.dat: blur 2, invert): the merged entry applies mosaic cell 4, blur 2, "
                       "invert to the whole box\n");

    const tools::Table merged = tools::decode_table(test::slurp(dir / "m.dat"));
    EXPECT_EQ(merged[0], region(10, 10, 50, 60, 4, 1, on | REGION_MOSAIC));
    EXPECT_EQ(merged[1], a0);
    EXPECT_EQ(merged[2], b2);
    EXPECT_EQ(merged[3], REGION{});
    EXPECT_EQ(merged[4],
              region(0, 0, 50, 50, 4, 2, on | REGION_MOSAIC | REGION_BLUR | REGION_INVERT));
    EXPECT_EQ(merged[6], region(10, 10, 40, 20, 4, 1, on | REGION_MOSAIC));
    EXPECT_EQ(merged[7], REGION{});

    // Replaced only with -y.
    const std::string before = test::slurp(dir / "m.dat");
    test::put(dir / "b.dat", tools::encode_table(table_of({{3, b0}})));
    const test::Outcome again =
        test::vlptv(dir.path(), {"merge", "--size", "100x100", "a.dat", "b.dat", "m.dat"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(
        again.err.find("vlptv: cannot write m.dat: it exists (-y or --overwrite replaces it)"),
        std::string::npos)
        << again.err;
    EXPECT_EQ(test::slurp(dir / "m.dat"), before);
    const test::Outcome replaced =
        test::vlptv(dir.path(), {"merge", "--size", "100x100", "-y", "a.dat", "b.dat", "m.dat"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "m.dat"))[3], b0);
}

// Boxes reaching past the picture and past what the plug-in masks count only where the plug-in
// masks: on a 2000x100 picture, the box around a box at columns 800-999 and one at 0-9 masks
// columns 0-863 (the plug-in's reach), 864 x 10 pixels, where the boxes alone mask 64 x 10 and
// 10 x 10.
TEST(Merge, ShareCountsWhatThePlugInMasks)
{
    test::TempDir dir;
    test::put(dir / "a.dat", tools::encode_table(table_of(
                                 {{0, region(800, 0, 200, 10, 4, 1, on | REGION_BLACK)}})));
    test::put(dir / "b.dat",
              tools::encode_table(table_of({{0, region(0, 0, 10, 10, 4, 1, on | REGION_BLACK)}})));
    const test::Outcome run =
        test::vlptv(dir.path(), {"merge", "--size", "2000x100", "a.dat", "b.dat", "m.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    // (8640 - 740) / 200000 = 3.95%
    EXPECT_NE(run.out.find("frame 0: a.dat and b.dat: the box around masks up to 4.0% of the "
                           "picture beyond the boxes (frame 0), 4.0% on average\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
}
