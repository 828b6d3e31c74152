// The preview of a frame is the picture render writes for it: the same numbering, mapping and
// plug-in session, pixel for pixel, checked against a lossless render decoded back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/pictures.h"
#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"
#include "tests/support/process.h"
#include "tools/rendering/frame_preview.h"
#include "tools/rendering/render.h"
#include "tools/video/random_access.h"
#include "tools/video/reader.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    const char* pix_fmt;
};

// Named in test lists by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FramePreviewTest : public ::testing::TestWithParam<Case> {};

// Dropped frames, an odd size, every effect on some frame, an entry past the picture's edge.
TEST_P(FramePreviewTest, PreviewIsWhatRenderWrites)
{
    test::TempDir dir;
    const fs::path input = dir / "in.mkv";
    test::run_program({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=66x50:rate=25:duration=1", "-vf",
                       "select='not(eq(mod(n\\,6)\\,4))'", "-fps_mode", "passthrough", "-pix_fmt",
                       GetParam().pix_fmt, "-c:v", "ffv1", "file:" + input.string()});
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    const uint32_t on = REGION_ENABLE;
    table[0] = test::region(3, 4, 20, 16, 4, 1, on | REGION_BLACK);
    table[4] = test::region(10, 9, 30, 22, 3, 2, on | REGION_MOSAIC | REGION_BLUR);
    table[5] = test::region(40, 30, 40, 40, 2, 3, on | REGION_INVERT | REGION_BLUR);
    table[11] = test::region(5, 5, 50, 40, 5, 1, on | REGION_MOSAIC | REGION_INVERT);
    table[12] = test::region(5, 5, 50, 40, 5, 1, REGION_MOSAIC); // not enabled
    {
        std::ofstream(dir / "t.dat", std::ios::binary) << tools::encode_table(table);
    }
    tools::RenderRequest request;
    request.regions = (dir / "t.dat").string();
    request.input = input.string();
    request.output = (dir / "out.mkv").string();
    request.lossless = true;
    tools::render(request);

    tools::RandomAccessReader frames(input.string(), {});
    const tools::FramePreview preview(frames.first_picture(), frames.format().frames);
    tools::ReadOptions decoded;
    decoded.numbering = tools::Numbering::decoded;
    tools::VideoReader written(request.output, decoded, false);
    tools::VideoReader::Picture picture;
    int checked = 0;
    while (written.next(picture)) {
        const tools::FramePtr source = frames.frame(picture.n);
        const tools::FramePtr shown = preview.frame(table, picture.n, source.get());
        // RGB leaves the encoder in another arrangement of the same bytes (BGR0, planar GBR).
        tools::FramePtr saved = std::move(picture.frame);
        if (saved->format != shown->format) {
            tools::SwsPtr scaler;
            saved = tools::convert_picture(scaler, saved.get(),
                                           static_cast<AVPixelFormat>(shown->format), saved->width,
                                           saved->height, SWS_POINT);
        }
        EXPECT_TRUE(test::same_picture(shown.get(), saved.get())) << "frame " << picture.n;
        checked++;
    }
    EXPECT_EQ(checked, frames.format().frames);
}

INSTANTIATE_TEST_SUITE_P(Formats, FramePreviewTest,
                         ::testing::Values(Case{"yuv420p", "yuv420p"},
                                           Case{"yuv444p10", "yuv444p10le"}, Case{"rgb", "bgr0"}),
                         [](const auto& each) { return std::string(each.param.name); });

} // namespace
