// A video longer than a region file holds, with --whole: track writes OUT.dat for frames
// 0-9,999 and OUT.10000.dat for the frames after them, render reads both and masks every frame
// to the last; without --whole both refuse the video, as before.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/process.h"
#include "tests/tool_run.h"
#include "tools/tables/stretches.h"
#include "tools/tables/table.h"
#include "tools/video/reader.h"

namespace {

namespace fs = std::filesystem;

// The first frame number is inserted before the last extension, or appended when the name has
// none. In "a.b/out" the dot belongs to the directory, and ".dat" alone counts as a name, not an
// extension. Each file covers 10,000 frames, so 10,001 frames need 2 files and 30,000 need 3.
TEST(Stretches, FilesAreNamedByTheirFirstFrame)
{
    EXPECT_EQ(tools::stretch_path("out.dat", 0), "out.dat");
    EXPECT_EQ(tools::stretch_path("out.dat", 10000), "out.10000.dat");
    EXPECT_EQ(tools::stretch_path("a.b/out", 20000), "a.b/out.20000");
    EXPECT_EQ(tools::stretch_path("dir/.dat", 10000), "dir/.dat.10000");
    EXPECT_EQ(tools::stretch_count(1), 1);
    EXPECT_EQ(tools::stretch_count(10000), 1);
    EXPECT_EQ(tools::stretch_count(10001), 2);
    EXPECT_EQ(tools::stretch_count(30000), 3);
    EXPECT_EQ(tools::stretch_holds("o.dat", 10000, 12000), "o.10000.dat holds frames 10000-11999");
}

// The region file's entries.
tools::Table table_of(const fs::path& file) { return tools::decode_table(test::slurp(file)); }

TEST(WholeLength, TwelveThousandFramesTrackedAndRenderedToTheLast)
{
    // The process id keeps parallel runs from sharing a directory, and remove_all clears anything
    // left by an earlier run.
    const fs::path dir = fs::temp_directory_path() / ("vlptv-long-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Removed however the test ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(
        &dir, [](const fs::path* d) { fs::remove_all(*d); });
    // A bright square moving slowly over a dark 32 x 32 picture.
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                       "color=c=0x202020:size=32x32:rate=30", "-f", "lavfi", "-i",
                       "color=c=0xf0d040:size=8x8:rate=30", "-filter_complex",
                       "[0][1]overlay=x='8+4*sin(n/300)':y='12+4*cos(n/500)'", "-frames:v", "12000",
                       "-c:v", "ffv1", "file:" + (dir / "long.mkv").string()});
    const std::vector<std::string> track{"track",      "long.mkv",  "out.dat", "--key",
                                         "0:8,12,8,8", "--effects", "black"};

    // Without --whole, track must refuse the 12,000-frame video, point the user to --whole, and
    // write nothing.
    const test::Outcome refused = test::vlptv(dir, track);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("--whole"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "out.dat"));

    std::vector<std::string> whole_track = track;
    whole_track.emplace_back("--whole");
    const test::Outcome tracked = test::vlptv(dir, whole_track);
    ASSERT_EQ(tracked.status, 0) << tracked.err;
    EXPECT_NE(tracked.out.find("out.10000.dat holds frames 10000-11999"), std::string::npos)
        << tracked.out;
    EXPECT_EQ(tracked.out.find("past "), std::string::npos) << tracked.out;
    // Both files have the full table size, even though the continuation covers only 2,000 frames.
    ASSERT_EQ(fs::file_size(dir / "out.dat"), 160000u);
    ASSERT_EQ(fs::file_size(dir / "out.10000.dat"), 160000u);
    EXPECT_FALSE(fs::exists(dir / "out.20000.dat"));
    const tools::Table first = table_of(dir / "out.dat"), later = table_of(dir / "out.10000.dat");
    // later[k] is frame 10000 + k, so later[1999] is frame 11999, the video's last frame.
    EXPECT_TRUE(first[9999].flags & REGION_BLACK);
    EXPECT_TRUE(later[0].flags & REGION_BLACK);
    EXPECT_TRUE(later[1999].flags & REGION_BLACK);
    EXPECT_EQ(later[2000].flags, 0u); // past the video's last frame

    // Tracked again without -y: the continuation is not replaced either.
    const test::Outcome again = test::vlptv(dir, whole_track);
    // out.dat already exists and -y is not given, so this second track must fail.
    EXPECT_NE(again.status, 0);

    const std::vector<std::string> render{"render",    "long.mkv", "masked.mkv",
                                          "--regions", "out.dat",  "--lossless"};
    const test::Outcome plain = test::vlptv(dir, render);
    EXPECT_NE(plain.status, 0);
    EXPECT_NE(plain.err.find("--whole"), std::string::npos) << plain.err;
    EXPECT_FALSE(fs::exists(dir / "masked.mkv"));

    std::vector<std::string> whole_render = render;
    whole_render.emplace_back("--whole");
    const test::Outcome rendered = test::vlptv(dir, whole_render);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_NE(rendered.err.find("out.10000.dat holds frames 10000-11999"), std::string::npos)
        << rendered.err;
    EXPECT_NE(rendered.out.find("masked 12000 of 12000 frames"), std::string::npos) << rendered.out;
    // The last frame: the box written for it is black.
    tools::VideoReader reader((dir / "masked.mkv").string(), {}, false);
    ASSERT_EQ(reader.format().frames, 12000);
    tools::VideoReader::Picture picture, last;
    // Only the last decoded frame is kept; each new frame replaces the one before it.
    while (reader.next(picture)) {
        last.frame = std::move(picture.frame);
    }
    const REGION& e = later[1999];
    ASSERT_TRUE(last.frame);
    const AVFrame* f = last.frame.get();
    // The test reads the luma sample at the box's centre; 16 is black in limited-range video.
    EXPECT_EQ(f->data[0][(e.y + e.height / 2) * f->linesize[0] + e.x + e.width / 2], 16)
        << "the last frame's box is not black";

    // A continuation missing: its frames are said to stay unmasked.
    fs::remove(dir / "out.10000.dat");
    // Adding -y lets the render replace the masked.mkv written above.
    whole_render.emplace_back("-y");
    const test::Outcome missing = test::vlptv(dir, whole_render);
    ASSERT_EQ(missing.status, 0) << missing.err;
    EXPECT_NE(missing.err.find("no out.10000.dat beside out.dat: frames 10000-11999 stay unmasked"),
              std::string::npos)
        << missing.err;
    // Only the 10,000 frames covered by out.dat are masked once the continuation is gone.
    EXPECT_NE(missing.out.find("masked 10000 of 12000 frames"), std::string::npos) << missing.out;
    // The directory is removed here on success; the unique_ptr guard also removes it when an
    // assertion returns early.
    fs::remove_all(dir);
}

} // namespace
