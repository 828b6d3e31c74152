// What the video room says about damage and ends, on fixtures ffmpeg makes: the same frames
// named on every run and with any number of decoding threads, only this reader's own decoder's
// complaints counted, a video's end its own, and a decoder that keeps failing ended.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <unistd.h>

#include "tests/plugin_fixture.h"
#include "tests/support/process.h"
#include "tools/common/failure.h"
#include "tools/video/random_access.h"
#include "tools/video/reader.h"

namespace {

namespace fs = std::filesystem;

void ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
    test::run_program(args);
}

std::string file(const fs::path& path) { return "file:" + path.string(); }

// The whole video read as render reads it, and what it says about damage.
std::string damage_of(const fs::path& path, int threads,
                      tools::Numbering numbering = tools::Numbering::time)
{
    tools::ReadOptions options;
    options.threads = threads;
    options.numbering = numbering;
    tools::VideoReader reader(path.string(), options, false);
    tools::VideoReader::Picture picture;
    while (reader.next(picture)) {
    }
    return reader.damage_report();
}

// 60 pictures of H.264 with B-frames (decoded on frame threads) or MPEG-2, whose packets the
// noise filter damages (the same bytes on every run).
struct Damaged {
    const char* name;
    std::vector<std::string> codec;
    const char* file;
    bool same_pictures_with_any_threads; // FFmpeg conceals the damage alike on any thread count
};

fs::path make_damaged(const fs::path& dir, const Damaged& c)
{
    const fs::path clean = dir / (std::string("clean-") + c.file);
    const fs::path damaged = dir / c.file;
    std::vector<std::string> args{"-f",        "lavfi", "-i", "testsrc2=size=128x96:rate=25",
                                  "-frames:v", "60"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(file(clean));
    ffmpeg(args);
    ffmpeg({"-i", file(clean), "-c", "copy", "-bsf:v", "noise=amount=2500", file(damaged)});
    return damaged;
}

const std::vector<Damaged> damaged_inputs{
    {"h264_frame_threads", {"-c:v", "libx264", "-g", "12", "-bf", "2"}, "h.mkv", false},
    {"mpeg2", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2"}, "m.mkv", true},
};

// The same damaged input names the same frames on each of 20 runs, with 1 and with 8 decoding
// threads; where FFmpeg decodes the same pictures on either, the frames named are the same too.
TEST(VideoDamage, SameFramesNamedOnEveryRunWithAnyThreads)
{
    for (const Damaged& c : damaged_inputs) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path input = make_damaged(dir.path(), c);
        std::map<int, std::set<std::string>> seen;
        for (int run = 0; run < 20; run++) {
            for (const int threads : {1, 8}) {
                seen[threads].insert(damage_of(input, threads));
            }
        }
        for (const auto& [threads, reports] : seen) {
            EXPECT_EQ(reports.size(), 1u) << threads << " threads: " << *reports.begin() << "\n"
                                          << *reports.rbegin();
            EXPECT_NE(reports.begin()->find("damaged video at frames "), std::string::npos)
                << *reports.begin();
        }
        if (c.same_pictures_with_any_threads) {
            EXPECT_EQ(*seen[1].begin(), *seen[8].begin());
        }
    }
}

// Two readers at once, as the editor's page runs them: the clean video's reader names no
// damage, whatever the damaged one's decoder complains about meanwhile.
TEST(VideoDamage, AnotherReadersDamageIsNotThisOnes)
{
    test::TempDir dir;
    const fs::path damaged = make_damaged(dir.path(), damaged_inputs[0]);
    const fs::path clean = dir / "clean-h.mkv";
    for (int run = 0; run < 10; run++) {
        auto other = std::async(std::launch::async, [&] {
            for (int i = 0; i < 3; i++) {
                damage_of(damaged, 8);
            }
        });
        std::string clean_report;
        for (int i = 0; i < 3; i++) {
            clean_report += damage_of(clean, 8);
        }
        other.get();
        EXPECT_EQ(clean_report, "") << "run " << run;
    }
}

// An .mpg that ffmpeg writes and decodes cleanly is read with no damage named.
TEST(VideoDamage, CleanMpegNamesNoDamage)
{
    test::TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25", "-frames:v", "50",
            file(dir / "in.mpg")});
    ASSERT_EQ(
        test::run_program({"ffmpeg", "-v", "error", "-i", file(dir / "in.mpg"), "-f", "null", "-"}),
        "");
    for (const int threads : {1, 8}) {
        EXPECT_EQ(damage_of(dir / "in.mpg", threads), "");
        EXPECT_EQ(damage_of(dir / "in.mpg", threads, tools::Numbering::decoded), "");
    }
}

// A video with audio that runs on after it: the video's frames are its own, none invented to
// follow the audio (ffmpeg writes the 16 frames too).
TEST(VideoEnds, AudioLongerThanTheVideoAddsNoFrames)
{
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> codecs;
        bool piped; // written through a pipe: no stream states its own length
    };
    const std::vector<Case> cases{
        {"mkv", "in.mkv", {"-c:v", "ffv1", "-c:a", "pcm_s16le"}, false},
        {"mkv written through a pipe",
         "in.mkv",
         {"-c:v", "ffv1", "-c:a", "pcm_s16le", "-f", "matroska"},
         true},
        {"ts", "in.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "16", "-c:v",
                "ffv1", file(dir / "v.mkv")});
        ffmpeg(
            {"-f", "lavfi", "-i", "sine=duration=1.73", "-c:a", "pcm_s16le", file(dir / "a.wav")});
        std::vector<std::string> args{
            "ffmpeg", "-v", "error", "-y", "-i", file(dir / "v.mkv"), "-i", file(dir / "a.wav"),
            "-map",   "0",  "-map",  "1"};
        args.insert(args.end(), c.codecs.begin(), c.codecs.end());
        args.push_back(c.piped ? "pipe:1" : file(dir / c.file));
        const std::string out = test::run_program(args);
        if (c.piped) {
            std::ofstream(dir / c.file, std::ios::binary) << out;
        }
        tools::VideoReader reader((dir / c.file).string(), {}, true);
        EXPECT_EQ(reader.format().frames, 16);
        tools::VideoReader::Picture picture;
        int frames = 0;
        while (reader.next(picture)) {
            frames++;
        }
        EXPECT_EQ(frames, 16);
        EXPECT_EQ(reader.damage_report(), "");
    }
}

int failing_receive(AVCodecContext*, AVFrame*) { return AVERROR_INVALIDDATA; }

// A decoder that returns a decoding error for ever: the frame asked for is a Failure naming it,
// not a loop without end (an alarm ends the test's child if it hangs).
TEST(VideoDamage, DecoderFailingForEverEndsWithAFailure)
{
    test::TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "30", "-c:v",
            "libx264", "-g", "5", file(dir / "in.mp4")});
    EXPECT_EXIT(
        {
            alarm(20);
            tools::DecoderCalls calls;
            calls.receive = failing_receive;
            tools::RandomAccessReader reader((dir / "in.mp4").string(), {}, size_t{64} << 20,
                                             calls);
            try {
                reader.frame(17);
            } catch (const tools::Failure& f) {
                const std::string text = f.what();
                std::exit(text.find("frame 17 does not decode (the decoder keeps failing") !=
                                  std::string::npos
                              ? 0
                              : 2);
            }
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
