// What each program maps and what render hands its encoder: vlptv (render, dump, build, ...)
// maps no OpenCV and hands track and edit to vlptv-track beside it; render's --encoder, --crf
// and --preset reach the encoder, and values it does not take are usage errors.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"
#include "tests/support/process.h"
#include "tests/tool_run.h"
#include "tools/tables/text.h"

namespace {

namespace fs = std::filesystem;

// A short clip and a region file that masks every frame.
void make_clip(const test::TempDir& dir)
{
    // Ten 96x64 frames of the lavfi test pattern, stored lossless as FFV1. The file: prefix keeps
    // ffmpeg from taking the path for another protocol.
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25",
                       "-frames:v", "10", "-pix_fmt", "yuv420p", "-c:v", "ffv1",
                       "file:" + (dir / "in.mkv").string()});
    // The entries for frames 0 to 9 cover all ten frames of the clip. The rest of the table stays
    // default-constructed.
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    for (int f = 0; f < 10; f++) {
        table[f] = test::region(8, 8, 40, 30, 8, 1, REGION_ENABLE | REGION_MOSAIC);
    }
    test::put(dir / "r.dat", tools::encode_table(table));
}

} // namespace

// ldd lists the shared libraries each program maps: vlptv must map libavcodec and no OpenCV, and
// vlptv-track beside it must map OpenCV's tracking library.
TEST(Programs, OnlyVlptvTrackLinksOpenCV)
{
    const std::string vlptv = test::run_program({"ldd", VLPTV_TOOL});
    EXPECT_NE(vlptv.find("libavcodec"), std::string::npos) << vlptv;
    EXPECT_EQ(vlptv.find("libopencv"), std::string::npos) << vlptv;
    const fs::path track = fs::path(VLPTV_TOOL).parent_path() / "vlptv-track";
    const std::string tracking = test::run_program({"ldd", track.string()});
    EXPECT_NE(tracking.find("libopencv_tracking"), std::string::npos) << tracking;
}

// The copy sits alone in the temporary folder with no vlptv-track beside it. Both commands must
// exit with 1 and name the path they tried to run.
TEST(Programs, TrackAndEditNeedVlptvTrackBesideVlptv)
{
    test::TempDir dir;
    const fs::path alone = dir / "vlptv";
    fs::copy_file(VLPTV_TOOL, alone);
    for (const std::string command : {"track", "edit"}) {
        SCOPED_TRACE(command);
        const std::string line =
            alone.string() + " " + command + " in.mp4 out.dat --faces 2>" + (dir / "err").string();
        // std::system returns a wait status, so the exit code is read through WIFEXITED and
        // WEXITSTATUS. The 2> in the line sends the error text to err.
        const int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(test::slurp(dir / "err").find("cannot run " + (dir / "vlptv-track").string()),
                  std::string::npos)
            << test::slurp(dir / "err");
    }
}

TEST(RenderEncoder, SettingsTheEncoderDoesNotTakeAreUsageErrors)
{
    test::TempDir dir;
    make_clip(dir);
    struct Case {
        std::vector<std::string> settings;
        std::string output;
        std::string named; // in the message
    };
    // Out of range, negative and non-numeric crf, an unknown preset, an unknown encoder, an audio
    // encoder, a container that cannot hold H.264, crf on an encoder without it, and lossless with
    // a preset.
    const std::vector<Case> cases{
        {{"--crf", "60"}, "out.mp4", "--crf 60: the libx264 encoder does not take it (it takes 0"},
        {{"--crf", "-3"}, "out.mp4", "--crf -3: the libx264 encoder does not take it"},
        {{"--crf", "fine"}, "out.mp4", "--crf fine"},
        {{"--preset", "warp"}, "out.mp4", "--preset warp: the libx264 encoder does not take it"},
        {{"--encoder", "no-such-encoder"}, "out.mp4", "--encoder no-such-encoder"},
        {{"--encoder", "pcm_s16le"}, "out.mp4", "--encoder pcm_s16le"},
        {{"--encoder", "libx264"}, "out.webm", "cannot hold libx264"},
        {{"--encoder", "mpeg4", "--crf", "20"}, "out.mp4", "the mpeg4 encoder does not take it"},
        {{"--lossless", "--preset", "fast"}, "out.mkv", "--lossless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> args{"render", "--regions", "r.dat"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), {"in.mkv", c.output});
        const test::Outcome run = test::vlptv(dir.path(), args);
        // Each case must exit with 2, name the rejected setting and leave no output file behind.
        // The remove keeps a file left by a failing case from affecting the next one.
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / c.output));
        fs::remove(dir / c.output);
    }
}

TEST(RenderEncoder, SettingsReachTheEncoder)
{
    test::TempDir dir;
    make_clip(dir);
    // x264 writes its settings into the stream: crf and the preset's choices (no CABAC in
    // ultrafast).
    struct Case {
        std::vector<std::string> settings;
        std::vector<std::string> in_stream;
    };
    const std::vector<Case> cases{
        {{}, {"crf=23.0", "cabac=1"}},
        {{"--crf", "30", "--preset", "ultrafast"}, {"crf=30.0", "cabac=0"}},
        {{"--crf", "17.5"}, {"crf=17.5", "cabac=1"}},
    };
    for (const Case& c : cases) {
        // -y is passed because every case writes the same out.mp4.
        std::vector<std::string> args{"render", "--regions", "r.dat", "-y"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), {"in.mkv", "out.mp4"});
        const test::Outcome run = test::vlptv(dir.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string stream = test::slurp(dir / "out.mp4");
        for (const std::string& setting : c.in_stream) {
            EXPECT_NE(stream.find(setting), std::string::npos) << setting;
        }
    }
    // Without crf or preset, mpeg4 is taken, and ffprobe reads the stream's codec name back from
    // the file.
    const test::Outcome mpeg4 = test::vlptv(
        dir.path(), {"render", "--regions", "r.dat", "--encoder", "mpeg4", "in.mkv", "m.mp4"});
    ASSERT_EQ(mpeg4.status, 0) << mpeg4.err;
    EXPECT_EQ(
        test::run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name", "-of", "csv=p=0", (dir / "m.mp4").string()}),
        "mpeg4\n");
}
