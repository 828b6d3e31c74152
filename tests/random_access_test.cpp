// RandomAccessReader against the sequential VideoReader: every frame, asked for in random order
// (and again in steps forward), must be the very picture VideoReader hands over under the same
// number, on videos whose numbering is not simply the packets' order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "tests/pictures.h"
#include "tests/plugin_fixture.h"
#include "tests/support/process.h"
#include "tools/common/failure.h"
#include "tools/video/random_access.h"
#include "tools/video/reader.h"

namespace {

namespace fs = std::filesystem;

void ffmpeg(std::vector<std::string> args, const fs::path& out)
{
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y", "-f", "lavfi"});
    args.push_back("file:" + out.string());
    test::run_program(args);
}

struct Case {
    const char* name;
    std::vector<std::string> args; // ffmpeg's arguments after -f lavfi
    const char* file;
    bool seeks; // whether the frames must come from seeking, not from decoding from the start
};

// Named in test lists by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Pictures with their own number drawn in (testsrc2 changes every frame).
const char* source = "testsrc2=size=96x64:rate=30:duration=3";
// Millisecond timestamps, as in Matroska and most phone videos.
const char* ms = "settb=1/1000,";

std::vector<Case> cases()
{
    const std::string changes =
        "setpts='if(lt(N\\,30)\\,N/30\\,if(lt(N\\,50)\\,1+(N-30)/15\\,7/3+(N-50)/60))/TB+0.2/TB'";
    return {
        // Every fifth picture dropped, timestamps kept; H.264 with B-frames and short GOPs.
        {"dropped_h264_bframes_mp4",
         {"-i", source, "-vf", "select='not(eq(mod(n+2\\,5)\\,0))'", "-fps_mode", "passthrough",
          "-c:v", "libx264", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"},
         "a.mp4",
         true},
        // Variable rate: timestamps that wander around the frame grid, MPEG-4 with B-frames.
        {"jitter_mpeg4_bframes_mkv",
         {"-i", source, "-vf", std::string(ms) + "setpts='(N+0.45*sin(N*1.7))/30/TB'", "-fps_mode",
          "passthrough", "-enc_time_base", "1/1000", "-c:v", "mpeg4", "-bf", "2", "-g", "10",
          "-q:v", "4"},
         "b.mkv",
         true},
        // A phone-like clip: 30, then 15, then 60 pictures a second, starting late.
        {"rate_changes_h264_mkv",
         {"-i", source, "-vf", std::string(ms) + changes, "-fps_mode", "passthrough",
          "-enc_time_base", "1/1000", "-c:v", "libx264", "-bf", "2", "-g", "25"},
         "c.mkv",
         true},
        // An AVI with dropped frames (stored as empty chunks).
        {"dropped_mpeg4_avi",
         {"-i", source, "-vf", "select='not(eq(mod(n\\,7)\\,3))'", "-fps_mode", "passthrough",
          "-c:v", "mpeg4", "-g", "9", "-q:v", "4"},
         "d.avi",
         true},
        // MPEG-TS: timestamps, but no index to seek by.
        {"h264_bframes_ts",
         {"-i", source, "-c:v", "libx264", "-bf", "3", "-g", "15"},
         "e.ts",
         false},
        // The same rate changes on the encoder's coarse clock: pictures share timestamps.
        {"shared_timestamps_h264_mkv",
         {"-i", source, "-vf", changes, "-fps_mode", "passthrough", "-c:v", "libx264", "-bf", "2",
          "-g", "25"},
         "f.mkv",
         false},
    };
}

// Every picture the sequential reader hands over, by number.
std::vector<tools::FramePtr> sequential(const fs::path& file, const tools::ReadOptions& options)
{
    tools::VideoReader reader(file.string(), options, false);
    std::vector<tools::FramePtr> frames;
    tools::VideoReader::Picture picture;
    while (reader.next(picture) && picture.n < reader.format().frames) {
        EXPECT_EQ(picture.n, static_cast<int>(frames.size()));
        frames.push_back(std::move(picture.frame));
    }
    return frames;
}

class RandomAccess : public ::testing::TestWithParam<Case> {};

TEST_P(RandomAccess, EveryFrameInAnyOrderIsTheSequentialReadersFrame)
{
    test::TempDir dir;
    const Case& c = GetParam();
    ffmpeg(c.args, dir / c.file);
    for (const tools::Numbering numbering : {tools::Numbering::time, tools::Numbering::decoded}) {
        tools::ReadOptions options;
        options.numbering = numbering;
        const std::vector<tools::FramePtr> expected = sequential(dir / c.file, options);
        // A small cache, so that most frames are decoded, not remembered.
        tools::RandomAccessReader reader((dir / c.file).string(), options, 1);
        const int frames = reader.format().frames;
        ASSERT_GT(frames, 20);
        // Time numbering gives every frame; decoded numbering may give fewer pictures than the
        // container counts (an AVI's empty chunks), and then the rest do not exist.
        if (numbering == tools::Numbering::time) {
            ASSERT_EQ(static_cast<int>(expected.size()), frames);
        }

        std::vector<int> order(static_cast<size_t>(frames));
        for (int i = 0; i < frames; i++) {
            order[static_cast<size_t>(i)] = i;
        }
        std::mt19937 random(7);
        std::shuffle(order.begin(), order.end(), random);
        // Random jumps, then runs of steps forward from random places, then backward.
        for (int i = 0; i < 12; i++) {
            const int from = std::uniform_int_distribution<int>(0, frames - 1)(random);
            for (int n = from; n < std::min(frames, from + 9); n++) {
                order.push_back(n);
            }
        }
        for (int n = frames - 1; n >= 0; n -= 3) {
            order.push_back(n);
        }
        const char* name = numbering == tools::Numbering::time ? "time" : "decoded";
        for (const int n : order) {
            if (n >= static_cast<int>(expected.size())) {
                EXPECT_THROW(reader.frame(n), tools::Failure) << "frame " << n;
                continue;
            }
            const tools::FramePtr got = reader.frame(n);
            ASSERT_TRUE(test::same_picture(got.get(), expected[static_cast<size_t>(n)].get()))
                << "frame " << n << " of " << c.file << " numbered by " << name;
        }
        if (c.seeks) { // seeking did the work: decoding from the start stays the exception
            EXPECT_FALSE(reader.sequential_only()) << c.file << " numbered by " << name;
            EXPECT_GT(reader.counts().seeks, 0);
            EXPECT_GT(reader.counts().continued, 0);
        }
        EXPECT_THROW(reader.frame(frames), tools::Failure);
        EXPECT_THROW(reader.frame(-1), tools::Failure);
    }
}

INSTANTIATE_TEST_SUITE_P(Videos, RandomAccess, ::testing::ValuesIn(cases()),
                         [](const auto& each) { return std::string(each.param.name); });

// A raw H.264 stream has no index and no timestamps of its own: it has as many frames as
// pictures in either numbering (not one), and whether seeking works on it or gives way to
// decoding from the start, every frame comes out right.
TEST(RandomAccessRawStream, FramesAreTheSequentialReadersFrames)
{
    test::TempDir dir;
    ffmpeg(
        {"-i", "testsrc2=size=64x48:rate=25:duration=2", "-c:v", "libx264", "-bf", "2", "-g", "10"},
        dir / "raw.h264");
    for (const tools::Numbering numbering : {tools::Numbering::time, tools::Numbering::decoded}) {
        tools::ReadOptions options;
        options.numbering = numbering;
        const std::vector<tools::FramePtr> expected = sequential(dir / "raw.h264", options);
        tools::RandomAccessReader reader((dir / "raw.h264").string(), options, 1);
        ASSERT_EQ(reader.format().frames, 50);
        ASSERT_EQ(expected.size(), 50u);
        for (const int n : {31, 3, 49, 0, 32, 33, 17}) {
            EXPECT_TRUE(
                test::same_picture(reader.frame(n).get(), expected[static_cast<size_t>(n)].get()))
                << "frame " << n;
        }
    }
}

} // namespace
