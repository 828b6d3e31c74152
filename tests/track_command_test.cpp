// vlptv track on real files: a clip the ffmpeg program encodes from the demo's frames, read
// back through the shared reader, tracked and written; and the inputs it refuses, each with a
// message and nothing written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <opencv2/imgcodecs.hpp>

#include "tests/region_entries.h"
#include "tests/track_clips.h"
#include "tools/common/failure.h"
#include "tools/common/files.h"
#include "tests/support/process.h"
#include "tools/tables/text.h"
#include "tools/cli/video_frames.h"
#include "tools/track/track.h"

namespace {

namespace fs = std::filesystem;
using Options = std::vector<std::pair<std::string, std::string>>;

// The suite shares one encoded video, ball.mp4, and the clip it was made from; each test works in
// its own folder beside it, so a test's files() sees only what that test wrote.
class TrackCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // The process id in the folder name gives two test processes running at once separate
        // folders.
        dir_ = fs::temp_directory_path() / ("track_command_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "frames");
        clip_ = new test::Clip(test::demo_clip());
        for (size_t n = 0; n < clip_->frames.size(); n++) {
            char name[32];
            // Names f000.png, f001.png and so on match ffmpeg's f%03d.png pattern, so frame n of
            // ball.mp4 is clip_->frames[n] and clip_->truth[n] is its true box.
            std::snprintf(name, sizeof name, "f%03zu.png", n);
            cv::imwrite((dir_ / "frames" / name).string(), clip_->frames[n]);
        }
        test::run_program({"ffmpeg", "-v", "error", "-framerate", "30", "-i",
                           (dir_ / "frames" / "f%03d.png").string(), "-c:v", "libx264", "-crf",
                           "12", "-pix_fmt", "yuv420p", "-y", (dir_ / "ball.mp4").string()});
        // Only ball.mp4 is kept; the PNGs are not needed once it is encoded.
        fs::remove_all(dir_ / "frames");
    }
    static void TearDownTestSuite()
    {
        // Removes ball.mp4 and every test's folder; clip_ is freed only after the last test has
        // used it.
        fs::remove_all(dir_);
        delete clip_;
    }

    void SetUp() override
    {
        // One folder per test, named after it, so leftovers from one test cannot show up in
        // another's files().
        work_ = dir_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_);
    }

    // Runs the request as the program does; returns the failure's message, or "" and the
    // summary in `out`.
    std::string run(std::vector<std::string> operands, const Options& options,
                    std::string* out = nullptr)
    {
        ::testing::internal::CaptureStdout();
        std::string message;
        // Parsing, opening and tracking run in that order, and a throw at any step skips the rest;
        // this is why refused options leave the output untouched.
        try {
            const tools::TrackRequest request = tools::parse_track_request(operands, options);
            tools::VideoFrames video(request.input, {});
            tools::track(request, video);
        } catch (const std::exception& f) { // Failure, or UsageError for a malformed value
            message = f.what();
        }
        // Capture is ended on every path, after a failure too, so the summary printed so far is
        // still collected and the next test does not start with capture open.
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (out != nullptr) {
            *out = printed;
        }
        return message;
    }

    // Lists the entries directly in this test's folder, without recursing, to check that no extra
    // or temporary file is left behind.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(work_)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    // Builds a --key operand as frame:x,y,width,height; converting to cv::Rect rounds the true box
    // to whole pixels, which is also what the keyframe entries in the written table are compared
    // against.
    static std::string key(int frame)
    {
        const cv::Rect box(clip_->truth[static_cast<size_t>(frame)]);
        return std::to_string(frame) + ":" + std::to_string(box.x) + "," + std::to_string(box.y) +
               "," + std::to_string(box.width) + "," + std::to_string(box.height);
    }

    static fs::path dir_;
    // Made in SetUpTestSuite and deleted in TearDownTestSuite.
    static test::Clip* clip_;
    fs::path work_;
};

fs::path TrackCommand::dir_;
test::Clip* TrackCommand::clip_ = nullptr;

void write_table(const fs::path& path, const tools::Table& table)
{
    // Writes the table's encoded bytes unchanged, so it can be used as --regions or --keys-from
    // input.
    std::ofstream(path, std::ios::binary) << tools::encode_table(table);
}

tools::Table read_table(const fs::path& path)
{
    return tools::decode_table(tools::read_file(path, "region file"));
}

TEST_F(TrackCommand, TracksTheBallIntoTheRegionFileEntryByEntry)
{
    // A base table with a distinct entry on every frame: frames outside --from..--to keep it.
    tools::Table base(REGION_TABLE_SIZE, REGION{});
    // Each field follows from n, so frames hold different entries; frame 100, for example, gets x
    // 3, y 11, width 19, height 11.
    for (int n = 0; n < REGION_TABLE_SIZE; n++) {
        base[static_cast<size_t>(n)] =
            test::region(n % 97, n % 89, 10 + n % 13, 10 + n % 11, 4, 1, REGION_ENABLE);
    }
    write_table(work_ / "base.dat", base);
    const fs::path out = work_ / "out.dat", sheet = work_ / "sheet.png";
    std::string summary;
    const std::string failure = run({(dir_ / "ball.mp4").string(), out.string()},
                                    {{"--key", key(10)},
                                     {"--key", key(100)},
                                     {"--from", "5"},
                                     {"--to", "110"},
                                     {"--regions", (work_ / "base.dat").string()},
                                     {"--effects", "blur,black"},
                                     {"--cell", "6"},
                                     {"--blur-level", "2"},
                                     {"--review", sheet.string()}},
                                    &summary);
    ASSERT_EQ(failure, "");
    const tools::Table t = read_table(out);
    // The whole table is written whatever range is tracked, not just frames 5-110.
    ASSERT_EQ(fs::file_size(out), static_cast<uintmax_t>(REGION_FILE_BYTES));
    // One flag per effect asked for, plus enable.
    const unsigned flags = REGION_ENABLE | REGION_BLUR | REGION_BLACK;
    for (int n = 0; n < REGION_TABLE_SIZE; n++) {
        const REGION& e = t[static_cast<size_t>(n)];
        // Frames 0-4 and 111 onward lie outside --from and --to and must come back exactly as in
        // base.dat.
        if (n < 5 || n > 110) {
            EXPECT_EQ(e, base[static_cast<size_t>(n)]) << "frame " << n;
            continue;
        }
        const cv::Rect2d truth = clip_->truth[static_cast<size_t>(n)];
        // Keyframes are written as given, with the cell and blur level of the options.
        if (n == 10 || n == 100) {
            const cv::Rect box(truth);
            EXPECT_EQ(e, test::region(box.x, box.y, box.width, box.height, 6, 2, flags))
                << "frame " << n;
            continue;
        }
        // Tracked: the settings asked for, the ball covered, the box not much more than the
        // ball and its margin, inside the picture.
        EXPECT_EQ(e.cell, 6) << "frame " << n;
        EXPECT_EQ(e.blur_level, 2) << "frame " << n;
        EXPECT_EQ(e.flags, flags) << "frame " << n;
        EXPECT_GE(test::covered_share(e, truth), 0.95) << "frame " << n << ": " << e;
        // An upper bound on area, so a box that simply grows to cover the picture cannot pass the
        // coverage check.
        EXPECT_LE(e.width * e.height, 2.5 * truth.area()) << "frame " << n << ": " << e;
        EXPECT_TRUE(e.x >= 0 && e.y >= 0 && e.x + e.width <= 320 && e.y + e.height <= 240)
            << "frame " << n << ": " << e;
    }
    EXPECT_NE(summary.find("frames 5-110"), std::string::npos) << summary;
    // 106 frames is 110 - 5 + 1, of which the 2 keyframes are not counted as tracked, leaving 104.
    EXPECT_NE(summary.find("wrote " + out.string() + ": 106 frames (2 keyframes, 104 tracked)"),
              std::string::npos)
        << summary;
    EXPECT_FALSE(cv::imread(sheet.string()).empty());
    EXPECT_EQ(files(), (std::set<std::string>{"base.dat", "out.dat", "sheet.png"}));
}

TEST_F(TrackCommand, FacesOnAVideoWithoutAnyWriteNothingAndSaySo)
{
    // People seen from behind and things passing on a busy street, where a detector now and
    // then takes a window for a face: no face is confirmed (the network takes one pattern for a
    // face on frame 89 alone, too few frames to trust), nothing is written, and the tool says so.
    const test::Clip clip = test::no_face_clip();
    const fs::path video = work_ / "street.mp4";
    {
        const std::unique_ptr<tools::tracking::PictureSink> sink =
            tools::open_bgr_video(video.string(), video.string(), clip.size, 30);
        for (const cv::Mat& frame : clip.frames) {
            sink->write(frame);
        }
        sink->finish();
    }
    const std::string message =
        run({video.string(), (work_ / "faces.dat").string()},
            {{"--faces", ""}, {"--review", (work_ / "faces.png").string()}});
    // Either message is accepted: with no candidate at all, or with a single-frame candidate on
    // frame 89 that is rejected as too few frames.
    const bool none = message.find("no face found in frames 0-89 of " + video.string() +
                                   ": nothing written") != std::string::npos;
    const bool untrusted =
        message.find("faces found in frames 0-89 of " + video.string() +
                     " (on frames 89), but "
                     "each on fewer than 3 of the frames looked at, too few to trust: nothing "
                     "written") != std::string::npos;
    EXPECT_TRUE(none || untrusted) << message;
    // Neither faces.dat nor the review sheet may be written when no face is confirmed.
    EXPECT_EQ(files(), std::set<std::string>{"street.mp4"});
}

TEST_F(TrackCommand, BadInputsWriteNothing)
{
    tools::Table keys(REGION_TABLE_SIZE, REGION{});
    // Frame 12 is already a keyframe in keys.dat, so adding --key 12 collides with it.
    keys[12] = test::region(100, 100, 30, 30, 8, 1, REGION_ENABLE | REGION_MOSAIC);
    write_table(work_ / "keys.dat", keys);
    std::ofstream(work_ / "junk.mp4") << "this is not a video";
    const std::string out_name = (work_ / "out.dat").string();
    // The output already exists; each refused case must leave its old contents in place.
    std::ofstream(out_name) << "the previous file";
    const std::string video = (dir_ / "ball.mp4").string();
    const struct {
        std::string input;
        Options options;
        const char* message;
    } cases[] = {
        {video,
         {{"--key", "500:10,10,20,20"}},
         "keyframe 500 (--key) is outside the video, which has frames 0-119"},
        {video,
         {{"--key", "12:10,10,20,20"}, {"--keys-from", (work_ / "keys.dat").string()}},
         "keyframe 12 is given twice"},
        {video,
         {{"--key", "12:10,10,20,20"}, {"--key", "12:11,10,20,20"}},
         "frame 12 is given twice"},
        {video,
         {{"--key", "5:400,10,20,20"}},
         "the box 400,10,20,20 lies outside the 320x240 picture"},
        {video, {{"--key", "5:10,10,0,20"}}, "the box has zero size"},
        {video,
         {{"--key", "5:10,10,20,20"}, {"--effects", "mosaic,pixelate"}},
         "unknown effect \"pixelate\""},
        {video,
         {{"--key", "5:10,10,20,20"}, {"--from", "50"}, {"--to", "40"}},
         "--from 50 is after --to 40"},
        {video,
         {{"--key", "5:10,10,20,20"}, {"--from", "200"}},
         "--from 200 is after the last frame 119"},
        {video,
         {{"--key", "5:10,10,20,20"}, {"--to", "200"}},
         "--to 200 is past the video's last frame 119"},
        {video,
         {{"--key", "5:10,10,20,20"}, {"--to", "3"}},
         "keyframe 5 (--key) is outside the frames tracked, 0-3"},
        {video,
         {{"--key", "5:10,10,20,20"}, {"--regions", (work_ / "none.dat").string()}},
         "none.dat"},
        {(work_ / "missing.mp4").string(), {{"--key", "5:10,10,20,20"}}, "missing.mp4"},
        {(work_ / "junk.mp4").string(), {{"--key", "5:10,10,20,20"}}, "junk.mp4"},
    };
    // Every case must leave the folder as it was, with no partial output and no review sheet.
    const std::set<std::string> before = files();
    for (const auto& c : cases) {
        const std::string message = run({c.input, out_name}, c.options);
        // A substring match: the cases for missing and damaged files only require the file's name
        // in the message.
        EXPECT_NE(message.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in \"" << message << "\"";
        EXPECT_EQ(tools::read_file(out_name, "output"), "the previous file") << c.message;
        EXPECT_EQ(files(), before) << c.message;
    }
    // An output in a folder that does not exist: refused before any work.
    const std::string nowhere =
        run({video, (work_ / "nowhere" / "out.dat").string()}, {{"--key", key(5)}});
    EXPECT_NE(nowhere.find("does not exist"), std::string::npos) << nowhere;
}

} // namespace
