// Render converts only what the plug-in can reach on each frame and passes every other pixel
// straight from the decoded picture to the encoder. The proof that this changes nothing: each
// fixture rendered losslessly by vlptv, and again here the whole-frame way (every picture
// converted whole to the host's scale, masked by the plug-in in the headless host, converted
// back whole), give equal framemd5 lines.
#include <gtest/gtest.h>

#include <random>

#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"
#include "tests/render_reference.h"
#include "tests/support/process.h"
#include "tests/tool_run.h"
#include "tools/tables/limits.h"
#include "tools/tables/text.h"

namespace {

namespace fs = std::filesystem;

using test::framemd5;
using test::render_whole_frames;

// Entries that reach every edge: rectangles from the picture's corners and edges, past them,
// wholly outside, negative, at and past the plug-in's reach, mosaic squares whose anchors lie
// outside the rectangle, every effect and blur level, disabled ones; then random entries.
tools::Table edge_table(int width, int height, int frames, unsigned seed)
{
    using test::region;
    const uint32_t on = REGION_ENABLE, all = tools::effect_flags;
    const int rx = tools::reach_x_end, ry = tools::reach_y_end;
    const std::vector<REGION> fixed{
        region(0, 0, 9, 7, 4, 1, on | REGION_BLACK),
        region(width - 7, height - 5, 7, 5, 3, 1, on | REGION_INVERT),
        region(width - 9, 0, 40, 11, 5, 2, on | REGION_MOSAIC | REGION_BLUR),
        region(-5, -3, 21, 17, 6, 1, on | all),
        region(0, height - 8, width, 8, 8, 1, on | REGION_MOSAIC),
        region(13, 13, 7, 7, 8, 1, on | REGION_MOSAIC),
        region(3, 5, 30, 21, -7, 3, on | REGION_MOSAIC | REGION_BLUR),
        region(rx - 5, ry - 3, 40, 40, 4, 1, on | REGION_BLACK | REGION_INVERT),
        region(tools::mosaic_x_end - 3, tools::mosaic_y_end - 2, 20, 20, 4, 1, on | REGION_MOSAIC),
        region(width + 3, 2, 10, 10, 4, 1, on | REGION_BLACK),
        region(1, 1, width + 50, height + 50, 0, 0, on | REGION_MOSAIC | REGION_BLUR),
        region(5, 5, 20, 20, 4, 1, REGION_BLACK),
        region(7, 3, 1, 1, 1, 1, on | all),
    };
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    std::mt19937 random(seed);
    for (int f = 0; f < frames; f++) {
        if (f < static_cast<int>(fixed.size())) {
            table[f] = fixed[f];
            continue;
        }
        const int x = static_cast<int>(random() % (width + 40)) - 20;
        const int y = static_cast<int>(random() % (height + 40)) - 20;
        table[f] = region(x, y, static_cast<int>(random() % (width / 2 + 10)),
                          static_cast<int>(random() % (height / 2 + 10)),
                          static_cast<int>(random() % 19) - 2, static_cast<int>(random() % 4),
                          random() % 32);
    }
    return table;
}

} // namespace

TEST(RenderPassThrough, LosslessOutputsEqualTheWholeFrameRender)
{
    struct Fixture {
        const char* name;
        std::string size;
        std::string pix_fmt;
        const char* file;
        int frames;
    };
    const std::vector<Fixture> fixtures{
        {"4:2:0, odd size", "101x77", "yuv420p", "in.mkv", 24},
        {"4:2:2", "96x64", "yuv422p", "in.mkv", 20},
        {"4:4:4", "80x60", "yuv444p", "in.mkv", 16},
        {"10-bit 4:2:0", "96x72", "yuv420p10le", "in.mkv", 16},
        {"16-bit, through the host's precision", "64x48", "yuv444p16le", "in.mkv", 14},
        {"RGB", "72x50", "bgr0", "in.mkv", 16},
        {"RGB with alpha", "75x50", "bgra", "in.mkv", 16},
        {"grey", "64x48", "gray", "in.mkv", 14},
        {"NV12, converted to planar", "64x48", "nv12", "raw.mkv", 14},
        {"larger than the plug-in's reach", "1000x640", "yuv420p", "in.mkv", 14},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        test::TempDir dir;
        const fs::path in = dir / f.file;
        test::run_program(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + f.size + ":rate=25",
             "-frames:v", std::to_string(f.frames), "-pix_fmt", f.pix_fmt, "-c:v",
             std::string(f.file) == "raw.mkv" ? "rawvideo" : "ffv1", "file:" + in.string()});
        const int w = std::stoi(f.size), h = std::stoi(f.size.substr(f.size.find('x') + 1));
        test::put(dir / "r.dat", tools::encode_table(edge_table(w, h, f.frames, 5)));
        const test::Outcome run = test::vlptv(
            dir.path(), {"render", "--regions", "r.dat", "--lossless", f.file, "out.mkv"});
        ASSERT_EQ(run.status, 0) << run.err;
        render_whole_frames(dir / "r.dat", in, dir / "whole.mkv");
        const std::string got = framemd5(dir / "out.mkv");
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), f.frames);
        EXPECT_EQ(got, framemd5(dir / "whole.mkv"));
    }
}

// A long random table over a longer clip, and a region file shorter than the table (the host
// keeps its own first-call entries after it).
TEST(RenderPassThrough, LongRandomTableAndShortFile)
{
    test::TempDir dir;
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=160x120:rate=30", "-frames:v", "150", "-pix_fmt", "yuv420p",
                       "-c:v", "ffv1", "file:" + (dir / "in.mkv").string()});
    const std::string table = tools::encode_table(edge_table(160, 120, 150, 11));
    for (const size_t bytes : {table.size(), static_cast<size_t>(16 * 40 + 13)}) {
        SCOPED_TRACE(bytes);
        test::put(dir / "r.dat", table.substr(0, bytes));
        const test::Outcome run = test::vlptv(
            dir.path(), {"render", "--regions", "r.dat", "--lossless", "-y", "in.mkv", "out.mkv"});
        ASSERT_EQ(run.status, 0) << run.err;
        render_whole_frames(dir / "r.dat", dir / "in.mkv", dir / "whole.mkv");
        EXPECT_EQ(framemd5(dir / "out.mkv"), framemd5(dir / "whole.mkv"));
    }
}

// With an empty table every picture reaches the output as the decoder gave it: the same samples
// ffmpeg decodes from the source, whichever decoder, size, range or decoding threads gave them
// (the reader hands decoders its own picture memory; full-range pictures keep their range).
TEST(RenderPassThrough, AnEmptyTableGivesTheFramesFfmpegDecodes)
{
    struct Source {
        const char* name;
        std::vector<std::string> encode; // after the lavfi input
        const char* file;
    };
    const std::vector<Source> sources{
        {"H.264, B-frames, size no multiple of 16",
         {"-s", "102x78", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "3"},
         "in.mp4"},
        {"H.264 4:4:4, odd size",
         {"-s", "101x77", "-pix_fmt", "yuv444p", "-c:v", "libx264"},
         "in.mkv"},
        {"H.264 10-bit 4:2:2",
         {"-s", "160x90", "-pix_fmt", "yuv422p10le", "-c:v", "libx264"},
         "in.mkv"},
        {"H.264 larger than the reach",
         {"-s", "1280x720", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"},
         "in.mp4"},
        {"MPEG-4 part 2", {"-s", "176x144", "-c:v", "mpeg4", "-bf", "2"}, "in.avi"},
        {"Motion JPEG (full range)", {"-s", "96x64", "-c:v", "mjpeg"}, "in.avi"},
        {"H.264 full range, as phones film",
         {"-s", "128x96", "-pix_fmt", "yuvj420p", "-c:v", "libx264"},
         "in.mp4"},
        {"VP9", {"-s", "128x96", "-c:v", "libvpx-vp9", "-deadline", "realtime"}, "in.webm"},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        test::TempDir dir;
        std::vector<std::string> make{"ffmpeg",           "-v",        "error", "-f", "lavfi", "-i",
                                      "testsrc2=rate=25", "-frames:v", "30"};
        make.insert(make.end(), s.encode.begin(), s.encode.end());
        make.push_back("file:" + (dir / s.file).string());
        test::run_program(make);
        test::put(dir / "r.dat", tools::encode_table(tools::Table(REGION_TABLE_SIZE)));
        const test::Outcome run =
            test::vlptv(dir.path(), {"render", "--regions", "r.dat", "--lossless", "--numbering",
                                     "decoded", s.file, "out.mkv"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string got = framemd5(dir / "out.mkv");
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 30);
        EXPECT_EQ(got, framemd5(dir / s.file));
    }
}
