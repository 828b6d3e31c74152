// Several tables in one render (--regions given again): each applied by a plug-in of its own,
// one after another on each frame's host picture. Where the tables' boxes lie apart, the output
// is the one of rendering them one after another through lossless outputs; everywhere, it is the
// one of the headless host saving each table in turn over the host pictures the one before
// saved, converted once (tests/render_reference.h).
#include <gtest/gtest.h>

#include <random>

#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"
#include "tests/render_reference.h"
#include "tests/support/process.h"
#include "tests/tool_run.h"
#include "tools/tables/limits.h"
#include "tools/rendering/touched.h"
#include "tools/tables/text.h"

namespace {

namespace fs = std::filesystem;
using test::region;

const uint32_t on = REGION_ENABLE;

struct Clip {
    const char* name;
    std::string size;
    std::string pix_fmt;
    int frames;
    int width() const { return std::stoi(size); }
    int height() const { return std::stoi(size.substr(size.find('x') + 1)); }
};

void make_clip(const Clip& clip, const fs::path& file)
{
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=" + clip.size + ":rate=25", "-frames:v",
                       std::to_string(clip.frames), "-pix_fmt", clip.pix_fmt, "-c:v", "ffv1",
                       "file:" + file.string()});
}

// A table of random rectangles within columns x0 to x1 of the picture (their mosaic squares'
// anchors too, the cell being at most 8 and x0 a multiple of it), with the given effects, some
// entries disabled; entries past the clip's frames are zero.
tools::Table boxes_between(int x0, int x1, int height, int frames, uint32_t effects, unsigned seed)
{
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    std::mt19937 random(seed);
    for (int f = 0; f < frames; f++) {
        const int w = 4 + static_cast<int>(random() % static_cast<unsigned>((x1 - x0) / 2));
        const int x = x0 + static_cast<int>(random() % static_cast<unsigned>(x1 - x0 - w + 1));
        const int h = 4 + static_cast<int>(random() % static_cast<unsigned>(height / 2));
        const int y = static_cast<int>(random() % static_cast<unsigned>(height - h + 8)) - 4;
        const uint32_t enabled = random() % 5 == 0 ? 0 : on;
        table[f] = region(x, y, w, h, 2 + static_cast<int>(random() % 7),
                          1 + static_cast<int>(random() % 3), enabled | effects);
    }
    return table;
}

// Random rectangles anywhere over the picture and past its edges, so that the tables' boxes
// overlap on most frames.
tools::Table boxes_anywhere(int width, int height, int frames, uint32_t effects, unsigned seed)
{
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    std::mt19937 random(seed);
    for (int f = 0; f < frames; f++) {
        const int x = static_cast<int>(random() % static_cast<unsigned>(width / 2 + 10)) - 10;
        const int y = static_cast<int>(random() % static_cast<unsigned>(height / 2 + 10)) - 10;
        const uint32_t enabled = random() % 6 == 0 ? 0 : on;
        table[f] = region(x, y, width / 3 + static_cast<int>(random() % (width / 2)),
                          height / 3 + static_cast<int>(random() % (height / 2)),
                          static_cast<int>(random() % 12) - 2, static_cast<int>(random() % 4),
                          enabled | effects);
    }
    return table;
}

// "masked N of M frames" from a render's summary.
std::string masked_count(const std::string& out)
{
    const size_t at = out.find("masked ");
    const size_t end = out.find(" frames", at);
    return at == std::string::npos || end == std::string::npos ? "(no count)"
                                                               : out.substr(at, end - at + 7);
}

std::vector<std::string> render_args(const std::vector<std::string>& tables, const std::string& in,
                                     const std::string& out)
{
    std::vector<std::string> args{"render"};
    for (const std::string& t : tables) {
        args.insert(args.end(), {"--regions", t});
    }
    args.insert(args.end(), {"--lossless", in, out});
    return args;
}

} // namespace

// Mosaic on the left half, inversion and blur on the right: one render with both tables gives
// the very frames of two lossless renders one over the other, and of the whole-frame chain.
TEST(RenderObjects, TablesApartEqualRendersOneAfterAnother)
{
    const std::vector<Clip> clips{
        {"4:2:0, odd size", "101x77", "yuv420p", 24},
        {"4:2:2", "96x64", "yuv422p", 20},
        {"10-bit 4:2:0", "96x72", "yuv420p10le", 16},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        test::TempDir dir;
        make_clip(clip, dir / "in.mkv");
        const int half = clip.width() / 2 / 8 * 8;
        test::put(dir / "a.dat", tools::encode_table(boxes_between(0, half - 2, clip.height(),
                                                                   clip.frames, REGION_MOSAIC, 3)));
        test::put(dir / "b.dat",
                  tools::encode_table(boxes_between(half + 2, clip.width(), clip.height(),
                                                    clip.frames, REGION_INVERT | REGION_BLUR, 4)));
        const test::Outcome both =
            test::vlptv(dir.path(), render_args({"a.dat", "b.dat"}, "in.mkv", "both.mkv"));
        ASSERT_EQ(both.status, 0) << both.err;
        const test::Outcome a = test::vlptv(dir.path(), render_args({"a.dat"}, "in.mkv", "a.mkv"));
        ASSERT_EQ(a.status, 0) << a.err;
        const test::Outcome b = test::vlptv(dir.path(), render_args({"b.dat"}, "a.mkv", "ab.mkv"));
        ASSERT_EQ(b.status, 0) << b.err;
        const std::string got = test::framemd5(dir / "both.mkv");
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), clip.frames);
        EXPECT_EQ(got, test::framemd5(dir / "ab.mkv"));
        test::render_whole_frames({dir / "a.dat", dir / "b.dat"}, dir / "in.mkv", dir / "ref.mkv");
        EXPECT_EQ(got, test::framemd5(dir / "ref.mkv"));
        // What each table masked, said per table: as many frames as each render alone.
        EXPECT_NE(both.out.find("\n  a.dat " + masked_count(a.out)), std::string::npos)
            << both.out << a.out;
        EXPECT_NE(both.out.find("\n  b.dat " + masked_count(b.out)), std::string::npos)
            << both.out << b.out;
    }
}

// Boxes over each other: the second table sees the first one's output in the host's picture,
// with no rounding between them; the third the second's. Whatever the picture's format, the
// render equals the whole-frame chain; and the order of the tables counts.
TEST(RenderObjects, OverlappingTablesEqualTheHostChain)
{
    const std::vector<Clip> clips{
        {"4:2:0, odd size", "101x77", "yuv420p", 24},
        {"4:4:4", "80x60", "yuv444p", 16},
        {"RGB", "72x50", "bgr0", 16},
        {"larger than the plug-in's reach", "1000x640", "yuv420p", 8},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        test::TempDir dir;
        make_clip(clip, dir / "in.mkv");
        const int w = clip.width(), h = clip.height();
        test::put(dir / "a.dat",
                  tools::encode_table(boxes_anywhere(w, h, clip.frames, REGION_MOSAIC, 7)));
        test::put(dir / "b.dat", tools::encode_table(boxes_anywhere(
                                     w, h, clip.frames, REGION_INVERT | REGION_BLUR, 8)));
        // A short file: the host keeps its own first-call entries after it.
        test::put(dir / "c.dat",
                  tools::encode_table(boxes_anywhere(w, h, clip.frames, REGION_BLACK, 9))
                      .substr(0, 16 * 5 + 3));
        const test::Outcome run =
            test::vlptv(dir.path(), render_args({"a.dat", "b.dat", "c.dat"}, "in.mkv", "o.mkv"));
        ASSERT_EQ(run.status, 0) << run.err;
        test::render_whole_frames({dir / "a.dat", dir / "b.dat", dir / "c.dat"}, dir / "in.mkv",
                                  dir / "ref.mkv");
        const std::string got = test::framemd5(dir / "o.mkv");
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), clip.frames);
        EXPECT_EQ(got, test::framemd5(dir / "ref.mkv"));

        ASSERT_EQ(
            test::vlptv(dir.path(), render_args({"c.dat", "b.dat", "a.dat"}, "in.mkv", "cba.mkv"))
                .status,
            0);
        test::render_whole_frames({dir / "c.dat", dir / "b.dat", dir / "a.dat"}, dir / "in.mkv",
                                  dir / "ref_cba.mkv");
        EXPECT_EQ(test::framemd5(dir / "cba.mkv"), test::framemd5(dir / "ref_cba.mkv"));
        EXPECT_NE(test::framemd5(dir / "cba.mkv"), got);
    }
}

// The parts a frame's boxes are converted in: boxes that overlap joined, until none do.
TEST(RenderObjects, DisjointParts)
{
    using tools::Box;
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<Box> parts;
    };
    const std::vector<Case> cases{
        {"none", {}, {}},
        {"empty ones left out", {Box{}, Box{4, 4, 4, 9}}, {}},
        {"one", {{0, 0, 8, 8}}, {{0, 0, 8, 8}}},
        {"apart", {{0, 0, 8, 8}, {16, 16, 24, 24}}, {{0, 0, 8, 8}, {16, 16, 24, 24}}},
        {"touching edges", {{0, 0, 8, 8}, {8, 0, 16, 8}}, {{0, 0, 8, 8}, {8, 0, 16, 8}}},
        {"overlapping", {{0, 0, 8, 8}, {4, 4, 12, 12}}, {{0, 0, 12, 12}}},
        {"one inside another", {{0, 0, 20, 20}, {4, 4, 8, 8}}, {{0, 0, 20, 20}}},
        // The second and third joined reach the first, which neither reaches alone.
        {"joined, then overlapping one passed",
         {{8, 0, 12, 3}, {0, 0, 6, 6}, {4, 4, 10, 10}, {20, 20, 24, 24}},
         {{0, 0, 12, 10}, {20, 20, 24, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Box> got = tools::disjoint_parts(c.boxes);
        ASSERT_EQ(got.size(), c.parts.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(std::tie(got[i].x0, got[i].y0, got[i].x1, got[i].y1),
                      std::tie(c.parts[i].x0, c.parts[i].y0, c.parts[i].x1, c.parts[i].y1));
        }
    }
}
