// vlptv track run as a user runs it: the demo clip's ball followed from two keyframes, given on
// the command line or recorded with the filter's own keys and check boxes in the headless host
// and exported; and bad requests turned away with nothing written.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin/controls.h"
#include "tests/plugin_fixture.h"
#include "tests/support/process.h"
#include "tests/tool_run.h"
#include "tools/demo/demo.h"
#include "tools/rendering/host_video.h"
#include "tools/common/failure.h"
#include "tools/tables/text.h"

namespace {

namespace fs = std::filesystem;
using test::Outcome;
using tools::DemoClip;

// The demo clip as a video file.
void write_demo_clip(const fs::path& path)
{
    const sim::Video clip = DemoClip::make();
    tools::HostVideoWriter writer(
        path.string(), path.string(),
        tools::host_video_format(DemoClip::width, DemoClip::height, {30, 1}));
    for (const sim::Image& image : clip.frames) {
        writer.write(image);
    }
    writer.finish();
}

struct Box {
    int x, y, w, h;
};
Box around_ball(int frame)
{
    const int r = DemoClip::ball_radius + 3;
    return {DemoClip::ball_x(frame) - r, DemoClip::ball_y(frame) - r, 2 * r, 2 * r};
}

// Every frame's entry is enabled with the given effects and holds the whole ball.
void expect_ball_covered(const tools::Table& table, uint32_t effects)
{
    for (int f = 0; f < DemoClip::frames; f++) {
        const REGION& e = table[f];
        const int bx = DemoClip::ball_x(f), by = DemoClip::ball_y(f), r = DemoClip::ball_radius;
        EXPECT_TRUE(e.x <= bx - r && bx + r < e.x + e.width && e.y <= by - r &&
                    by + r < e.y + e.height)
            << "frame " << f << ": the ball at " << bx << ", " << by << " is outside " << e.x
            << ", " << e.y << ", " << e.width << " x " << e.height;
        EXPECT_EQ(e.flags, REGION_ENABLE | effects) << "frame " << f;
    }
    EXPECT_EQ(table[DemoClip::frames].flags, 0u) << "nothing past the clip";
}

// The user at the filter's window: moves a track value to target with the keys (Shift for
// the size keys).
void keys_to(sim::Host& host, int track, int target, int less, int more, bool shift)
{
    if (shift) {
        host.key_down(VK_SHIFT);
    }
    for (int guard = 0; host.track(track) != target && guard < 1000; guard++) {
        const int key = host.track(track) < target ? more : less;
        host.key_down(key);
        host.key_up(key);
    }
    if (shift) {
        host.key_up(VK_SHIFT);
    }
    ASSERT_EQ(host.track(track), target);
}

} // namespace

TEST(TrackCommand, DemoBallFromTwoKeyframesOnTheCommandLine)
{
    test::TempDir dir;
    write_demo_clip(dir / "demo.mkv");
    auto key = [](int f) {
        const Box b = around_ball(f);
        return std::to_string(f) + ":" + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
               std::to_string(b.w) + "," + std::to_string(b.h);
    };
    const Outcome run = test::vlptv(dir.path(), {"track", "demo.mkv", "ball.dat", "--key", key(0),
                                                 "--key", key(119), "--effects", "black"});
    ASSERT_EQ(run.status, 0) << run.err;
    const tools::Table table = tools::decode_table(test::slurp(dir / "ball.dat"));
    expect_ball_covered(table, REGION_BLACK);
    const Box first = around_ball(0);
    EXPECT_EQ(table[0].x, first.x) << "a keyframe is written as given";
    EXPECT_EQ(table[0].width, first.w);
}

// A video whose first timestamp is not 0 (a clip cut from a longer one keeps its times): before
// the work, track says which picture frame 0 is and how to number the pictures as decoded; a
// video starting at 0 gets no such note.
TEST(TrackCommand, SaysWhatFrameZeroIsWhenTheVideoStartsLate)
{
    test::TempDir dir;
    write_demo_clip(dir / "demo.mkv");
    test::run_program({"ffmpeg", "-v", "error", "-i", (dir / "demo.mkv").string(), "-c", "copy",
                       "-output_ts_offset", "1.5", (dir / "late.mkv").string()});
    const Box b = around_ball(0);
    const std::string key = "0:" + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
                            std::to_string(b.w) + "," + std::to_string(b.h);
    const struct {
        const char* video;
        std::vector<std::string> options;
        const char* said; // nullptr: no note on the numbering
    } cases[] = {
        {"late.mkv",
         {},
         "note: late.mkv: the video's first timestamp is 1.500 s, not 0: frame 0 is the picture "
         "on screen at 1.500 s, frame n the one at 1.500 s + n / 30 s; --numbering decoded "
         "numbers the pictures as decoded instead (frame n is the n-th picture)\n"},
        {"late.mkv",
         {"--numbering", "decoded"},
         "note: late.mkv: the video's first timestamp is 1.500 s, not 0: numbered as decoded: "
         "frame n is the n-th picture, frame 0 the first whatever its time\n"},
        {"demo.mkv", {}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"track", c.video, "out.dat", "--key",
                                         key,     "--to",  "5",       "-y"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = test::vlptv(dir.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.said == nullptr) {
            EXPECT_EQ(run.err.find("first timestamp"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        }
    }
}

// The user places the box on frames 0 and 119 in the editor with auto-write on, switches
// "write" off before moving on, ticks the mosaic, exports; track takes those two entries.
TEST(TrackCommand, DemoBallFromKeyframesRecordedInTheFilter)
{
    test::TempDir dir;
    write_demo_clip(dir / "demo.mkv");
    {
        test::reset_plugin();
        sim::Host host(GetFilterTable(), DemoClip::make());
        host.go_to(0);
        ASSERT_EQ(host.check(CHECK_AUTO_WRITE), 1);
        for (int f : {0, DemoClip::frames - 1}) {
            host.go_to(f);
            const Box b = around_ball(f);
            keys_to(host, TRACK_WIDTH, b.w, 'S', 'F', true);
            keys_to(host, TRACK_HEIGHT, b.h, 'E', 'D', true);
            keys_to(host, TRACK_X, b.x, 'S', 'F', false);
            keys_to(host, TRACK_Y, b.y, 'E', 'D', false);
            if (host.check(CHECK_MOSAIC) == 0) {
                host.click_check(CHECK_MOSAIC);
                host.show();
            }
            ASSERT_EQ(host.check(CHECK_WRITE), 1) << "auto-write switched write on";
            host.click_check(CHECK_WRITE); // off before moving on
            host.show();
        }
        host.queue_dialog((dir / "keys.dat").string());
        host.export_regions();
    }
    const tools::Table keys = tools::decode_table(test::slurp(dir / "keys.dat"));
    // Opening the video filled every entry (enabled, no effect); the two placed ones mask.
    int placed = 0;
    for (const REGION& e : keys) {
        placed += e.flags == (REGION_ENABLE | REGION_MOSAIC);
    }
    ASSERT_EQ(placed, 2) << "only the two keyframes are recorded";

    const Outcome run =
        test::vlptv(dir.path(), {"track", "demo.mkv", "ball.dat", "--keys-from", "keys.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    expect_ball_covered(tools::decode_table(test::slurp(dir / "ball.dat")), REGION_MOSAIC);
}

// Requests turned away before any work: wrong usage exits 2, a request the video or the files
// given cannot satisfy exits 1, and nothing is written either way. A CSV given where a region
// file belongs is refused with the hint to vlptv build (it was once read as entries).
TEST(TrackCommand, BadRequestsLeaveNothing)
{
    test::TempDir dir;
    write_demo_clip(dir / "demo.mkv");
    test::put(dir / "t.csv", std::string(tools::csv_header) + "\n0,119,10,10,20,20,8,1,3\n");
    const std::string csv_refused = "t.csv looks like text (a CSV?), not a region file; make a "
                                    "region file from a CSV with: vlptv build";
    const struct {
        std::vector<std::string> options;
        int status;
        std::string message;
    } cases[] = {
        {{"--key", "500:10,10,20,20"}, 1, "keyframe 500 (--key) is outside the video"},
        {{"--key", "5:400,300,20,20"}, 1, "keyframe 5 (--key): the box 400,300,20,20 lies outside"},
        {{"--key", "5:10,10,20,20", "--regions", "t.csv"}, 1, csv_refused},
        {{"--keys-from", "t.csv"}, 1, csv_refused},
        {{"--key", "5:10,10,20,20", "--effects", "pixelate"}, 2, "--effects: unknown effect"},
        {{"--key", "5:10,10,20,20", "--from", "50", "--to", "10"}, 2, "--from 50 is after --to 10"},
        {{"--key", "5:10,10,0,20"}, 2, "--key 5:10,10,0,20: the box has zero size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"track", "demo.mkv", "out.dat"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = test::vlptv(dir.path(), args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find("vlptv: " + c.message), std::string::npos) << run.err;
        EXPECT_EQ(test::listing(dir.path()), (std::vector<std::string>{"demo.mkv", "t.csv"}));
    }
}
