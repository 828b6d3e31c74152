// The boxes vlptv track writes from the engine's result: the margin from how unsure each box is,
// the object's outline taken in, and the frames whose box still leaves part of the object out.
#include <gtest/gtest.h>

#include <optional>

#include "tests/region_entries.h"
#include "tools/track/entries.h"

namespace {

using namespace tools::tracking;

// The margin from how unsure a box is: a box tracked both ways next to a keyframe gets a
// quarter of --margin, one 60 frames from both keyframes the whole of it, one tracked one way
// only (past a cut) the whole of it, a box the evidence doubts altogether twice it; where the
// object's outline reaches past the tracked box, the entry holds that too.
TEST(TrackWritten, MarginsFromHowUnsureTheBoxIs)
{
    const std::vector<Keyframe> keys = {
        {0, test::region(200, 200, 100, 100, 8, 3, REGION_ENABLE | REGION_MOSAIC), "--key"},
        {200, test::region(200, 200, 100, 100, 8, 3, REGION_ENABLE | REGION_MOSAIC), "--key"}};
    const REGION defaults = test::region(0, 0, 0, 0, 8, 3, REGION_ENABLE | REGION_MOSAIC);
    const struct {
        const char* name;
        int frame;
        double confidence;
        int cut; // a cut between the keyframes, -1 for none
        std::optional<Box> outline;
        cv::Rect entry;
    } cases[] = {
        {"next to a keyframe", 1, 1.0, -1, std::nullopt, cv::Rect(194, 194, 112, 112)},
        {"30 frames from it", 30, 1.0, -1, std::nullopt, cv::Rect(187, 187, 126, 126)},
        {"100 frames from both", 100, 1.0, -1, std::nullopt, cv::Rect(180, 180, 140, 140)},
        {"next to a keyframe, one way (a cut after it)", 1, 1.0, 150, std::nullopt,
         cv::Rect(180, 180, 140, 140)},
        {"next to a keyframe, doubted altogether", 1, 0.0, -1, std::nullopt,
         cv::Rect(160, 160, 180, 180)},
        {"the outline taller than the tracked box", 1, 1.0, -1, Box(210, 170, 80, 150),
         cv::Rect(194, 164, 112, 162)},
    };
    for (const auto& c : cases) {
        EngineResult r;
        r.frames.assign(201, FrameResult{true, false, Box(200, 200, 100, 100), 0, 0});
        r.frames[0].keyframe = r.frames[200].keyframe = true;
        r.frames[static_cast<size_t>(c.frame)].confidence = c.confidence;
        if (c.cut >= 0) {
            r.frames[static_cast<size_t>(c.cut)].flags = flag_cut;
        }
        r.anchors = {Anchor{0, Box(200, 200, 100, 100), true, 0},
                     Anchor{200, Box(200, 200, 100, 100), true, 1}};
        r.outlines.assign(201, std::nullopt);
        r.outlines[static_cast<size_t>(c.frame)] = c.outline;
        const tools::Table t = build_table(r, 0, keys, defaults, 20, cv::Size(1000, 1000),
                                           tools::Table(REGION_TABLE_SIZE, REGION{}));
        const REGION& e = t[static_cast<size_t>(c.frame)];
        EXPECT_EQ(cv::Rect(e.x, e.y, e.width, e.height), c.entry) << c.name;
    }
}

TEST(TrackWritten, FramesWhoseBoxLeavesPartOfTheObjectOut)
{
    // A 100 x 100 picture; the written entry and the object's outline as followed.
    const cv::Rect box(20, 20, 40, 40);
    const struct {
        const char* name;
        cv::Rect entry;
        std::optional<Box> outline;
        bool keyframe;
        bool flagged;
    } cases[] = {
        {"inside the box", box, Box(25, 25, 30, 30), false, false},
        {"unknown", box, std::nullopt, false, false},
        {"4 % of it out (its top)", box, Box(20, 18.4, 40, 40), false, false},
        {"a quarter out (its top)", box, Box(20, 10, 40, 40), false, true},
        {"tilted past the sides", box, Box(10, 25, 60, 30), false, true},
        {"out past the picture's edge only", cv::Rect(20, 0, 40, 60), Box(20, -20, 40, 80), false,
         false},
        {"out on a keyframe (the user's own box)", box, Box(0, 0, 90, 90), true, false},
    };
    for (const auto& c : cases) {
        EngineResult r;
        r.frames.assign(1, FrameResult{true, c.keyframe, Box(25, 25, 30, 30), 0, 0});
        r.outlines = {c.outline};
        tools::Table table(REGION_TABLE_SIZE, REGION{});
        table[7] = test::region(c.entry.x, c.entry.y, c.entry.width, c.entry.height, 8, 1,
                                REGION_ENABLE | REGION_MOSAIC);
        flag_outgrown_boxes(r, 7, table, cv::Size(100, 100));
        EXPECT_EQ(r.frames[0].flags, c.flagged ? unsigned{flag_outgrown} : 0u) << c.name;
    }
    EXPECT_EQ(flag_names(flag_outgrown), "object outside the box");
}

} // namespace
