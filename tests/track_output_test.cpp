// What vlptv track writes: the entries (margin, clipping, keyframes exact, settings carried,
// the base table elsewhere), the summary's runs and limits, and the review files.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "tests/region_entries.h"
#include "tests/track_clips.h"
#include "tools/common/frame_runs.h"
#include "tools/track/entries.h"
#include "tools/track/summary.h"
#include "tools/cli/video_frames.h"
#include "tools/track/review.h"

namespace {

using namespace tools::tracking;

TEST(TrackOutput, GrownBoxes)
{
    const cv::Size picture(640, 360);
    const struct {
        Box box;
        double margin;
        cv::Rect grown;
    } cases[] = {
        {Box(100, 100, 50, 20), 20, cv::Rect(90, 96, 70, 28)},
        {Box(100, 100, 50, 20), 0, cv::Rect(100, 100, 50, 20)},
        {Box(100.4, 100.6, 49.2, 19.1), 0, cv::Rect(100, 100, 50, 20)}, // outward to whole pixels
        {Box(5, 2, 50, 20), 20, cv::Rect(0, 0, 65, 26)},                // clipped at the origin
        {Box(600, 350, 50, 20), 20, cv::Rect(590, 346, 50, 14)},        // and at the far edges
        {Box(100, 100, 10, 10), 150, cv::Rect(85, 85, 40, 40)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grown_box(c.box, c.margin, picture), c.grown) << c.box << " " << c.margin;
    }
}

// Frames 10..19 of a result: 10 keyframe (settings 0), 11-13 tracked from it, 14 not reached,
// 15 a face (settings -1), 16-18 tracked from the keyframe at 19 (settings 1).
EngineResult small_result()
{
    EngineResult r;
    r.frames.resize(10);
    const auto at = [&](int n) -> FrameResult& { return r.frames[static_cast<size_t>(n - 10)]; };
    at(10) = FrameResult{true, true, Box(20, 20, 30, 30), 0, 0};
    for (int n = 11; n <= 13; n++) {
        at(n) = FrameResult{true, false, Box(20 + n, 20, 30, 30), 0, 0};
    }
    at(14) = FrameResult{false, false, Box(), -1, flag_not_reached};
    at(15) = FrameResult{true, false, Box(60, 60, 40, 40), -1, 0};
    for (int n = 16; n <= 18; n++) {
        at(n) = FrameResult{true, false, Box(300, 200, 30, 30), 1, flag_disagree};
    }
    at(19) = FrameResult{true, true, Box(300, 200, 30, 30), 1, 0};
    return r;
}

TEST(TrackOutput, TableEntriesFrameByFrame)
{
    const std::vector<Keyframe> keys = {
        {10, test::region(20, 20, 30, 30, 6, 2, REGION_ENABLE | REGION_BLACK), "--key"},
        // Recorded in the editor: its own settings and a stray high bit, carried without the
        // bit; the keyframe itself is written as recorded.
        {19, test::region(300, 200, 30, 30, 12, 5, 0x80u | REGION_ENABLE | REGION_INVERT), "k.dat"},
    };
    const REGION defaults = test::region(0, 0, 0, 0, 8, 3, REGION_ENABLE | REGION_MOSAIC);
    tools::Table base(REGION_TABLE_SIZE, REGION{});
    const REGION old = test::region(1, 2, 3, 4, 5, 6, REGION_ENABLE | REGION_BLUR);
    for (int n = 8; n <= 21; n++) {
        base[static_cast<size_t>(n)] = old;
    }
    const tools::Table t =
        build_table(small_result(), 10, keys, defaults, 20, cv::Size(320, 240), base);
    ASSERT_EQ(t.size(), static_cast<size_t>(REGION_TABLE_SIZE));
    const REGION expected[] = {
        old,                                                                  // 8
        old,                                                                  // 9
        keys[0].entry,                                                        // 10
        test::region(25, 14, 42, 42, 6, 2, REGION_ENABLE | REGION_BLACK),     // 11
        test::region(26, 14, 42, 42, 6, 2, REGION_ENABLE | REGION_BLACK),     // 12
        test::region(27, 14, 42, 42, 6, 2, REGION_ENABLE | REGION_BLACK),     // 13
        old,                                                                  // 14: not reached
        test::region(52, 52, 56, 56, 8, 3, REGION_ENABLE | REGION_MOSAIC),    // 15: a face
        test::region(294, 194, 26, 42, 12, 5, REGION_ENABLE | REGION_INVERT), // 16: clipped
        test::region(294, 194, 26, 42, 12, 5, REGION_ENABLE | REGION_INVERT), // 17
        test::region(294, 194, 26, 42, 12, 5, REGION_ENABLE | REGION_INVERT), // 18
        keys[1].entry,                                                        // 19
        old,                                                                  // 20
        old,                                                                  // 21
    };
    for (int n = 8; n <= 21; n++) {
        EXPECT_EQ(t[static_cast<size_t>(n)], expected[n - 8]) << "frame " << n;
    }
    EXPECT_EQ(t[0], REGION{});
    EXPECT_EQ(t[REGION_TABLE_SIZE - 1], REGION{});
}

TEST(TrackOutput, FlaggedRunsAndSummary)
{
    EngineResult r;
    r.frames.resize(200 - 100 + 1);
    for (FrameResult& f : r.frames) {
        f.reached = true;
    }
    const auto set = [&](int a, int b, unsigned flags) {
        for (int n = a; n <= b; n++) {
            r.frames[static_cast<size_t>(n - 100)].flags = flags;
        }
    };
    set(120, 134, flag_disagree);
    set(135, 135, flag_cut | flag_one_way);
    set(136, 140, flag_one_way);
    set(150, 150, flag_cut);
    set(190, 200, flag_lost | flag_not_reached);
    for (int n = 190; n <= 200; n++) {
        r.frames[static_cast<size_t>(n - 100)].reached = false;
    }
    r.frames[0].keyframe = true;
    const std::vector<FrameRun> runs = flagged_runs(r, 100);
    std::vector<std::string> text;
    for (const FrameRun& run : runs) {
        text.push_back(tools::frame_run(run.first, run.last) + ": " + run.what);
    }
    EXPECT_EQ(text, (std::vector<std::string>{"120-134: trackers disagree",
                                              "135: cut, one direction", "136-140: one direction",
                                              "150: cut", "190-200: lost, not reached"}));

    Summary s;
    s.input = "in.mp4";
    s.output = "out.dat";
    s.picture = cv::Size(1280, 720);
    s.tracker = cv::Size(640, 360);
    s.first = 100;
    s.last = 200;
    s.keyframes = 1;
    const std::string summary = summary_text(s, r, tools::Table(REGION_TABLE_SIZE, REGION{}));
    EXPECT_NE(summary.find("wrote out.dat: 90 frames (1 keyframes, 89 tracked), 11 not reached; "
                           "other entries zero"),
              std::string::npos)
        << summary;
    // The longest and worst first: 11 frames guessed before 15 where the trackers disagree.
    EXPECT_NE(summary.find("flagged frames: 33 of 101, worth a look (the longest and worst "
                           "first):\n  190-200: lost, not reached\n  120-134: trackers "
                           "disagree\n  136-140: one direction\n  135: cut, one direction\n  "
                           "150: cut\n"),
              std::string::npos)
        << summary;
    // The mask: the entries (all zero here) cover nothing.
    EXPECT_NE(summary.find("mask: 0.0 % of the picture on average, 0.0 % at most"),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("limits"), std::string::npos) << summary;
}

TEST(TrackOutput, ASummaryOfAScreenfulWithTheRestInAFile)
{
    // 31 runs of flagged frames, one of them the longest, and frames whose entry reaches past
    // the mosaic's last column: those are misses among the flagged frames.
    EngineResult r;
    r.frames.resize(200);
    for (int n = 0; n < 200; n++) {
        FrameResult& f = r.frames[static_cast<size_t>(n)];
        f.reached = true;
        f.box = Box(10, 10, 20, 20);
        if (n % 6 == 0 && n < 180) {
            f.flags = flag_looks_different;
        }
    }
    for (int n = 60; n < 66; n++) {
        r.frames[static_cast<size_t>(n)].flags = flag_lost;
    }
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    for (int n = 190; n < 200; n++) {
        table[static_cast<size_t>(n)] = test::region(600, 10, 100, 100, 8, 1, REGION_MOSAIC);
    }
    const std::vector<FrameRun> runs = runs_to_look_at(r, 0, table, cv::Size(1280, 720));
    ASSERT_EQ(runs.size(), 31u);
    EXPECT_EQ(runs.back().first, 190);
    EXPECT_EQ(runs.back().what, "mosaic past column 638");

    Summary s;
    s.input = "in.mp4";
    s.output = "out.dat";
    s.picture = cv::Size(1280, 720);
    s.tracker = cv::Size(640, 360);
    s.last = 199;
    s.flags_file = "out.flags.txt";
    s.flags_file_written = true;
    const std::string summary = summary_text(s, r, table);
    EXPECT_NE(summary.find("worth a look (the longest and worst first):\n  190-199: mosaic past "
                           "column 638\n  60-65: lost\n  0: looks different\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("  and 19 shorter runs (19 frames): every run is in out.flags.txt\n"),
              std::string::npos)
        << summary;
    EXPECT_LE(std::count(summary.begin(), summary.end(), '\n'), 22) << summary;
    // The file: every run in frame order.
    const std::string file = flags_file_text(runs);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 31);
    EXPECT_EQ(file.rfind("0: looks different\n6: looks different\n", 0), 0u) << file;
}

TEST(TrackOutput, MaskShareAndBoxesOverHalfThePicture)
{
    // Frames 10-13 of a 100 x 100 picture: a keyframe over the whole picture (the user's own,
    // never flagged), a box of 30 x 30, one of 80 x 70 (more than half: flagged), one not
    // reached (not counted).
    EngineResult r;
    r.frames.assign(4, FrameResult{true, false, Box(), 0, 0});
    r.frames[0].keyframe = true;
    r.frames[3].reached = false;
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    table[10] = test::region(0, 0, 100, 100, 8, 1, REGION_ENABLE | REGION_BLACK);
    table[11] = test::region(-10, 0, 40, 30, 8, 1, REGION_ENABLE | REGION_BLACK); // 30 x 30 in
    table[12] = test::region(20, 20, 80, 70, 8, 1, REGION_ENABLE | REGION_BLACK);
    table[13] = test::region(0, 0, 100, 100, 8, 1, REGION_ENABLE | REGION_BLACK);
    const MaskShare m = mask_share(r, 10, table, cv::Size(100, 100));
    EXPECT_NEAR(m.mean, (1.0 + 0.09 + 0.56) / 3, 1e-9);
    EXPECT_NEAR(m.most, 1.0, 1e-9);
    EXPECT_EQ(m.most_frame, 10);
    flag_large_boxes(r, 10, table, cv::Size(100, 100));
    EXPECT_EQ(r.frames[0].flags, 0u);
    EXPECT_EQ(r.frames[1].flags, 0u);
    EXPECT_EQ(r.frames[2].flags, unsigned{flag_large});
    EXPECT_EQ(r.frames[3].flags, 0u);
    EXPECT_EQ(flag_names(flag_large), "box over half the picture");

    // With an anchor: a tracked box as large as the anchor's is the object, not the scene; one
    // grown past one and a half times it is flagged.
    r.frames.assign(3, FrameResult{true, false, Box(10, 10, 60, 60), 0, 0});
    r.frames[2].box = Box(0, 0, 80, 70);
    r.anchors = {Anchor{9, Box(10, 10, 60, 60)}};
    table[10] = table[11] = table[12] = test::region(0, 0, 90, 90, 8, 1, REGION_ENABLE);
    flag_large_boxes(r, 10, table, cv::Size(100, 100));
    EXPECT_EQ(r.frames[0].flags, 0u);
    EXPECT_EQ(r.frames[2].flags, unsigned{flag_large});
}

TEST(TrackOutput, FramesPastThePluginsLimits)
{
    const unsigned mosaic = REGION_ENABLE | REGION_MOSAIC, black = REGION_ENABLE | REGION_BLACK;
    const struct {
        REGION entry;
        const char* what;
    } cases[] = {
        {test::region(600, 400, 264, 176, 8, 1, black), ""}, // ends at 864 x 576
        {test::region(600, 400, 265, 176, 8, 1, black), "past column 863"},
        {test::region(600, 400, 264, 177, 8, 1, black), "past row 575"},
        {test::region(1000, 600, 50, 50, 8, 1, black), "past column 863, past row 575"},
        {test::region(500, 400, 139, 79, 8, 1, mosaic), ""}, // ends at 639 x 479
        {test::region(500, 400, 140, 79, 8, 1, mosaic), "mosaic past column 638"},
        {test::region(500, 400, 139, 80, 8, 1, mosaic), "mosaic past row 478"},
        {test::region(500, 400, 140, 80, 8, 1, black), ""},
        {test::region(900, 400, 140, 80, 8, 1, mosaic), "past column 863, mosaic past row 478"},
    };
    for (const auto& c : cases) {
        EngineResult r;
        r.frames.assign(3, FrameResult{true, false, Box(), 0, 0});
        tools::Table table(REGION_TABLE_SIZE, REGION{});
        table[11] = c.entry;
        const std::vector<FrameRun> runs = limit_runs(r, 10, table, cv::Size(1920, 1080));
        if (std::string(c.what).empty()) {
            EXPECT_TRUE(runs.empty()) << c.entry;
        } else {
            ASSERT_EQ(runs.size(), 1u) << c.entry;
            EXPECT_EQ(runs[0].first, 11);
            EXPECT_EQ(runs[0].last, 11);
            EXPECT_EQ(runs[0].what, c.what);
        }
    }
    // Frames the track did not reach keep the base entry: not the track's business.
    EngineResult unreached;
    unreached.frames.assign(3, FrameResult{});
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    table[11] = test::region(1000, 600, 50, 50, 8, 1, black);
    EXPECT_TRUE(limit_runs(unreached, 10, table, cv::Size(1920, 1080)).empty());
    // In a picture that ends before the caps, nothing of the entry lies past them.
    EngineResult reached;
    reached.frames.assign(3, FrameResult{true, false, Box(), 0, 0});
    EXPECT_TRUE(limit_runs(reached, 10, table, cv::Size(640, 480)).empty());
    EXPECT_FALSE(limit_runs(reached, 10, table, cv::Size(1920, 1080)).empty());
}

TEST(TrackReview, SheetFrames)
{
    const std::vector<FrameRun> flagged = {{120, 134, "a"}, {200, 200, "b"}, {300, 311, "c"}};
    const std::vector<int> frames = sheet_frames(flagged, 0, 999, 24);
    EXPECT_EQ(frames.size(), 24u);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_EQ(std::adjacent_find(frames.begin(), frames.end()), frames.end());
    for (int middle : {127, 200, 305}) {
        EXPECT_NE(std::find(frames.begin(), frames.end(), middle), frames.end()) << middle;
    }
    // The others spread over the whole range: no gap much above 1000 / 21.
    for (size_t i = 1; i < frames.size(); i++) {
        EXPECT_LE(frames[i] - frames[i - 1], 60) << frames[i - 1] << " " << frames[i];
    }
    // Fewer frames than tiles: all of them; more runs than tiles: evenly chosen middles.
    EXPECT_EQ(sheet_frames({}, 5, 9, 24), (std::vector<int>{5, 6, 7, 8, 9}));
    std::vector<FrameRun> many;
    for (int k = 0; k < 100; k++) {
        many.push_back(FrameRun{10 * k, 10 * k, "x"});
    }
    const std::vector<int> chosen = sheet_frames(many, 0, 999, 24);
    EXPECT_EQ(chosen.size(), 24u);
    EXPECT_EQ(chosen.front(), 0);
    EXPECT_GE(chosen.back(), 940);
}

TEST(TrackReview, TilesShowTheObjectCloseUp)
{
    // A 25 x 80 pedestrian in a 640 x 360 picture, tiles of 320 x 240: the tile shows the box
    // with as much again on each side, not the whole picture; a box at the edge stays inside.
    const cv::Size picture(640, 360), tile(320, 240);
    const struct {
        Box box;
    } cases[] = {{Box(300, 140, 25, 80)},
                 {Box(0, 0, 25, 80)},
                 {Box(600, 300, 40, 60)},
                 {Box(100, 50, 400, 300)}};
    for (const auto& c : cases) {
        const cv::Rect crop = tile_crop(c.box, picture, tile);
        EXPECT_EQ(crop & cv::Rect(0, 0, 640, 360), crop) << c.box;
        EXPECT_EQ((Box(crop) & c.box).area(), (c.box & Box(0, 0, 640, 360)).area()) << c.box;
        if (c.box.height * 3 < picture.height) {
            EXPECT_LE(crop.height, std::max(3 * c.box.height, 90.0) + 1) << c.box;
            EXPECT_NEAR(static_cast<double>(crop.width) / crop.height, 4.0 / 3, 0.02) << c.box;
        }
    }
}

class TrackReviewFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ =
            std::filesystem::temp_directory_path() / ("track_review_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(TrackReviewFiles, ContactSheetAndPreviewVideo)
{
    const test::Clip clip = test::demo_clip();
    const std::unique_ptr<FrameStore> store = test::store_of(clip, 0, 59);
    EngineResult r;
    r.frames.assign(60, FrameResult{true, false, Box(), 0, 0});
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    for (int n = 0; n < 60; n++) {
        const cv::Rect box(clip.truth[static_cast<size_t>(n)]);
        table[static_cast<size_t>(n)] =
            test::region(box.x, box.y, box.width, box.height, 8, 1, REGION_ENABLE);
    }
    for (int n = 20; n <= 24; n++) {
        r.frames[static_cast<size_t>(n)].flags = flag_disagree;
    }

    const std::filesystem::path png = dir_ / "sheet.png";
    write_review(png.string(), "sheet.png", *store, r, table, 30, tools::open_bgr_video);
    const cv::Mat sheet = cv::imread(png.string());
    ASSERT_FALSE(sheet.empty());
    // 24 tiles of 320 x 240, 6 to a row, 4-pixel gaps.
    EXPECT_EQ(sheet.cols, 6 * 320 + 7 * 4);
    EXPECT_EQ(sheet.rows, 4 * 240 + 5 * 4);
    // The tiles of flagged frames first (the run's middle, 22, among them), with a red border,
    // then the others in frame order, without.
    const std::vector<int> frames =
        flagged_first(sheet_frames(flagged_runs(r, 0), 0, 59, 24), r, 0);
    ASSERT_EQ(frames.size(), 24u);
    EXPECT_NE(std::find(frames.begin(), frames.end(), 22), frames.end());
    bool others = false;
    for (int k = 0; k < 24; k++) {
        const cv::Vec3b edge = sheet.at<cv::Vec3b>(4 + (k / 6) * 244 + 120, 4 + (k % 6) * 324 + 1);
        const bool red = edge[2] > 180 && edge[1] < 80 && edge[0] < 80;
        const int n = frames[static_cast<size_t>(k)];
        EXPECT_EQ(red, n >= 20 && n <= 24) << "tile " << k << ", frame " << n;
        EXPECT_FALSE(others && red) << "a flagged tile after the others: tile " << k;
        others = others || !red;
    }

    const std::filesystem::path mp4 = dir_ / "preview.mp4";
    write_review(mp4.string(), "preview.mp4", *store, r, table, 30, tools::open_bgr_video);
    // Read back by the tool's own reader: every frame, at the tracker's size.
    tools::VideoFrames video(mp4.string(), {});
    EXPECT_EQ(video.facts().frames, 60);
    EXPECT_EQ(video.facts().picture, cv::Size(320, 240));
    int count = 0;
    video.read(cv::Size(320, 240), [&](int n, const cv::Mat& picture) {
        EXPECT_EQ(n, count);
        // The red border of the flagged frames survives the encoding.
        const cv::Vec3b edge = picture.at<cv::Vec3b>(120, 2);
        const bool red = edge[2] > 160 && edge[1] < 100 && edge[0] < 100;
        EXPECT_EQ(red, n >= 20 && n <= 24) << "frame " << n;
        count++;
        return true;
    });
    EXPECT_EQ(count, 60);
}

} // namespace
