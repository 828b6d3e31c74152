// The editor's pictures on a real video: at the width asked, the same picture whether made on
// request, made ahead or kept from before.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "tests/plugin_fixture.h"
#include "tests/support/process.h"
#include "tools/edit/video_media.h"

namespace {

cv::Mat picture_of(const std::string& jpeg)
{
    return cv::imdecode(std::vector<unsigned char>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
}

TEST(EditFrames, AtTheWidthAskedAndTheSameWhereverTheyComeFrom)
{
    test::TempDir dir;
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=25", "-frames:v", "30", "-c:v", "libx264", "-g",
                       "10", "-bf", "2", "file:" + (dir / "in.mp4").string()});
    tools::edit::VideoMedia served((dir / "in.mp4").string(), tools::ReadOptions{}, "t.dat");
    // Nothing kept, nothing made ahead: every picture decoded on request.
    tools::edit::VideoMedia fresh((dir / "in.mp4").string(), tools::ReadOptions{}, "t.dat",
                                  size_t{64} << 20, 0);

    const cv::Mat full = picture_of(served.frame_jpeg(5, 0));
    EXPECT_EQ(full.cols, 320);
    EXPECT_EQ(full.rows, 240);
    const cv::Mat small = picture_of(served.frame_jpeg(5, 100));
    EXPECT_EQ(small.cols, 100);
    EXPECT_EQ(small.rows, 75) << "the height in proportion";

    served.wait_ahead(); // 6..9 made ahead at width 100
    for (int n = 6; n <= 9; n++) {
        EXPECT_EQ(served.frame_jpeg(n, 100), fresh.frame_jpeg(n, 100)) << "frame " << n;
    }
    EXPECT_EQ(served.frame_jpeg(5, 0), fresh.frame_jpeg(5, 0)) << "kept from before";
    // A jump back and on: the frames made ahead for the earlier place are not what comes.
    EXPECT_EQ(served.frame_jpeg(20, 160), fresh.frame_jpeg(20, 160));
    EXPECT_EQ(served.frame_jpeg(2, 160), fresh.frame_jpeg(2, 160));
}

} // namespace
