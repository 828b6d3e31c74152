// vlptv render --whole: boxes anywhere in the picture masked as the plug-in masks them within
// its reach. Each box's neighbourhood in the --whole output equals the plug-in's own mask of
// the same box rendered (without --whole) from a crop of the input moved by a multiple of the
// cell, so that the box lies within the plug-in's reach. A box larger than that reach is
// compared tile by tile: each tile's crop masks the tile grown by what the blur passes spread
// (three pixels a pass) and a chroma block, within the box, and only the tile is compared.
// Outside the boxes the output is the input. Without --whole the output is the headless host's
// whole-frame save (tests/render_reference.h), as before.
#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <numeric>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tests/region_entries.h"
#include "tests/render_reference.h"
#include "tests/support/process.h"
#include "tests/tool_run.h"
#include "tools/rendering/touched.h"
#include "tools/tables/table.h"
#include "tools/video/reader.h"

namespace {

namespace fs = std::filesystem;
using test::region;

constexpr uint32_t on = REGION_ENABLE, mosaic = REGION_MOSAIC, blur = REGION_BLUR,
                   black = REGION_BLACK, invert = REGION_INVERT;

struct WholeClip {
    const char* name;
    int width, height;
    const char* pix_fmt;
    std::vector<REGION> entries; // frame k's entry
};

// The clip as test names show it.
[[maybe_unused]] void PrintTo(const WholeClip& clip, std::ostream* out) { *out << clip.name; }

std::vector<WholeClip> clips()
{
    return {
        {"hd_420",
         1920,
         1080,
         "yuv420p",
         {
             region(1500, 900, 400, 150, 8, 1, on | mosaic),
             region(1001, 99, 501, 301, 8, 2, on | blur),
             region(1700, 1001, 400, 200, 8, 1, on | black | invert),
             region(0, 499, 1000, 581, 5, 1, on | mosaic | blur | black | invert),
             region(861, 573, 300, 200, 7, 1, on | mosaic | blur),
             region(1410, 710, 300, 200, 700, 1, on | mosaic),
             region(-20, -10, 900, 600, -8, 1, on | mosaic | invert),
             region(100, 100, 200, 100, 8, 3, on | blur | mosaic),
             region(1500, 900, 400, 150, 8, 1, mosaic | black),
         }},
        {"uhd_422",
         3840,
         2160,
         "yuv422p",
         {
             region(3000, 1800, 840, 360, 16, 2, on | mosaic | blur),
             region(3700, -30, 200, 100, 8, 1, on | invert),
             region(2001, 1001, 900, 600, 9, 1, on | mosaic | blur | invert),
             region(2300, 1300, 300, 150, 320, 1, on | mosaic),
         }},
        {"hd_420_10bit",
         1920,
         1080,
         "yuv420p10le",
         {
             region(1500, 900, 400, 150, 8, 2, on | mosaic | blur),
             region(901, 600, 1000, 480, 6, 1, on | mosaic | blur | black | invert),
             region(1900, 1070, 100, 100, 8, 1, on | black),
         }},
        {"hd_rgb",
         1920,
         1080,
         "gbrp",
         {
             region(1203, 701, 500, 300, 12, 1, on | mosaic | invert),
             region(1000, 500, 920, 580, 8, 3, on | blur),
             region(1850, 20, 70, 900, 8, 1, on | mosaic),
         }},
    };
}

std::vector<tools::FramePtr> decode(const fs::path& file)
{
    tools::VideoReader reader(file.string(), {}, false);
    std::vector<tools::FramePtr> frames;
    tools::VideoReader::Picture picture;
    while (reader.next(picture)) {
        frames.push_back(std::move(picture.frame));
    }
    return frames;
}

// Whether area (ax, ay, w, h) of a holds the samples of the area at (bx, by) of b, plane by
// plane; a and b are of one format, and ax - bx and ay - by are even.
bool same_area(const AVFrame* a, int ax, int ay, const AVFrame* b, int bx, int by, int w, int h)
{
    const auto format = static_cast<AVPixelFormat>(a->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < av_pix_fmt_count_planes(format); p++) {
        const bool chroma = (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int sx = chroma ? d->log2_chroma_w : 0, sy = chroma ? d->log2_chroma_h : 0;
        int bytes = 0;
        for (int c = 0; c < d->nb_components; c++) {
            bytes = d->comp[c].plane == p ? d->comp[c].step : bytes;
        }
        const int columns = ((ax + w - 1) >> sx) - (ax >> sx) + 1;
        for (int y = ay >> sy; y <= (ay + h - 1) >> sy; y++) {
            const int yb = y - (ay >> sy) + (by >> sy);
            if (std::memcmp(a->data[p] + y * a->linesize[p] + (ax >> sx) * bytes,
                            b->data[p] + yb * b->linesize[p] + (bx >> sx) * bytes,
                            static_cast<size_t>(columns) * bytes) != 0) {
                return false;
            }
        }
    }
    return true;
}

bool same_area(const AVFrame* a, const AVFrame* b, const tools::Box& box)
{
    return box.empty() ||
           same_area(a, box.x0, box.y0, b, box.x0, box.y0, box.width(), box.height());
}

void write_table(const fs::path& file, const std::vector<REGION>& entries)
{
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    std::copy(entries.begin(), entries.end(), table.begin());
    test::put(file, tools::encode_table(table));
}

test::Outcome render(const fs::path& dir, const std::string& input, const std::string& table,
                     const std::string& output, bool whole)
{
    std::vector<std::string> args{"render", input, output, "--regions", table, "--lossless"};
    if (whole) {
        args.emplace_back("--whole");
    }
    return test::vlptv(dir, args);
}

// The entry's rectangle within the picture.
tools::Box rectangle(const REGION& e, int width, int height)
{
    return {std::max<int>(e.x, 0), std::max<int>(e.y, 0), std::min(e.x + e.width, width),
            std::min(e.y + e.height, height)};
}

// The tiles of a rectangle, and what each one's crop masks: the tile grown by margin pixels,
// within the rectangle, no wider than span and no higher than rise.
struct Tile {
    tools::Box tile, masked;
};
std::vector<Tile> tiles(const tools::Box& r, int margin, int span, int rise)
{
    const int tw = (span - 2 * margin) / 2 * 2, th = (rise - 2 * margin) / 2 * 2;
    std::vector<Tile> out;
    for (int y = r.y0; y < r.y1; y += th) {
        for (int x = r.x0; x < r.x1; x += tw) {
            const tools::Box t{x, y, std::min(x + tw, r.x1), std::min(y + th, r.y1)};
            out.push_back({t,
                           {std::max(t.x0 - margin, r.x0), std::max(t.y0 - margin, r.y0),
                            std::min(t.x1 + margin, r.x1), std::min(t.y1 + margin, r.y1)}});
        }
    }
    return out;
}

class RenderWhole : public testing::TestWithParam<WholeClip> {};

TEST_P(RenderWhole, BoxesAnywhereAsThePluginMasksThemWithinItsReach)
{
    const WholeClip& clip = GetParam();
    const fs::path dir = fs::temp_directory_path() /
                         ("vlptv-whole-" + std::string(clip.name) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Removed however the test ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(
        &dir, [](const fs::path* d) { fs::remove_all(*d); });
    const int frames = static_cast<int>(clip.entries.size());
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=" + size + ":rate=25,noise=alls=40:allf=t+u", "-frames:v",
                       std::to_string(frames), "-pix_fmt", clip.pix_fmt, "-c:v", "ffv1",
                       "file:" + (dir / "in.mkv").string()});
    write_table(dir / "t.dat", clip.entries);

    const test::Outcome whole = render(dir, "in.mkv", "t.dat", "whole.mkv", true);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err.find("masks only inside"), std::string::npos) << whole.err;
    const test::Outcome plain = render(dir, "in.mkv", "t.dat", "plain.mkv", false);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("--whole masks them too (the saved video then differs from what "
                             "AviUtl saves)"),
              std::string::npos)
        << plain.err;

    // Without --whole: the plug-in's save of the whole frames.
    test::render_whole_frames(dir / "t.dat", dir / "in.mkv", dir / "reference.mkv");
    EXPECT_EQ(test::framemd5(dir / "plain.mkv"), test::framemd5(dir / "reference.mkv"));

    const std::vector<tools::FramePtr> input = decode(dir / "in.mkv");
    const std::vector<tools::FramePtr> output = decode(dir / "whole.mkv");
    ASSERT_EQ(static_cast<int>(output.size()), frames);
    ASSERT_EQ(output[0]->format, input[0]->format);
    int compared = 0;
    for (int k = 0; k < frames; k++) {
        const REGION& e = clip.entries[k];
        SCOPED_TRACE("frame " + std::to_string(k));
        const tools::Box r = rectangle(e, clip.width, clip.height);
        // Outside the rectangle grown to whole chroma blocks, the input.
        const tools::Box g{r.x0 / 2 * 2, r.y0 / 2 * 2, std::min((r.x1 + 1) / 2 * 2, clip.width),
                           std::min((r.y1 + 1) / 2 * 2, clip.height)};
        const bool masks = tools::runs_effect(e);
        const tools::Box whole_picture{0, 0, clip.width, clip.height};
        if (!masks) {
            EXPECT_TRUE(same_area(output[k].get(), input[k].get(), whole_picture));
            continue;
        }
        EXPECT_TRUE(same_area(output[k].get(), input[k].get(), {0, 0, clip.width, g.y0}));
        EXPECT_TRUE(same_area(output[k].get(), input[k].get(), {0, g.y1, clip.width, clip.height}));
        EXPECT_TRUE(same_area(output[k].get(), input[k].get(), {0, g.y0, g.x0, g.y1}));
        EXPECT_TRUE(same_area(output[k].get(), input[k].get(), {g.x1, g.y0, clip.width, g.y1}));

        // Tile by tile, the plug-in's own mask from a crop moved by a multiple of the cell.
        const int cell = e.flags & mosaic ? std::abs(static_cast<int>(e.cell)) : 1;
        const int step = std::lcm(cell, 2);
        const int margin = 2 + (e.flags & blur ? 3 * e.blur_level : 0);
        // The crop begins up to step - 1 pixels before what it masks, which must end before the
        // mosaic's column 639 and row 479 (a cell larger than that: the box near its anchor).
        const auto within = [&](int most, int reach) {
            return step >= reach ? most : std::min(most, reach - step);
        };
        for (const Tile& t : tiles(r, margin, within(600, 640), within(440, 480))) {
            const int cx = t.masked.x0 / step * step, cy = t.masked.y0 / step * step;
            const int cw = std::min(clip.width - cx, 880), ch = std::min(clip.height - cy, 600);
            ASSERT_LE(t.masked.x1 - cx, 639);
            ASSERT_LE(t.masked.y1 - cy, 479);
            const std::string crop = "crop" + std::to_string(compared) + ".mkv";
            test::run_program(
                {"ffmpeg", "-v", "error", "-i", "file:" + (dir / "in.mkv").string(), "-vf",
                 "select=eq(n\\," + std::to_string(k) +
                     "),setpts=PTS-STARTPTS,crop=" + std::to_string(cw) + ":" + std::to_string(ch) +
                     ":" + std::to_string(cx) + ":" + std::to_string(cy),
                 "-frames:v", "1", "-c:v", "ffv1", "file:" + (dir / crop).string()});
            write_table(dir / "moved.dat",
                        {region(t.masked.x0 - cx, t.masked.y0 - cy, t.masked.width(),
                                t.masked.height(), e.cell, e.blur_level, e.flags)});
            const std::string own_file = "own" + std::to_string(compared) + ".mkv";
            const test::Outcome own = render(dir, crop, "moved.dat", own_file, false);
            ASSERT_EQ(own.status, 0) << own.err;
            const std::vector<tools::FramePtr> masked = decode(dir / own_file);
            ASSERT_EQ(masked.size(), 1u);
            fs::remove(dir / crop);
            fs::remove(dir / own_file);
            // The tile, and where it ends the rectangle, four pixels past it.
            const tools::Box a{t.tile.x0 == r.x0 ? std::max(r.x0 - 4, cx) : t.tile.x0,
                               t.tile.y0 == r.y0 ? std::max(r.y0 - 4, cy) : t.tile.y0,
                               t.tile.x1 == r.x1 ? std::min(r.x1 + 4, cx + cw) : t.tile.x1,
                               t.tile.y1 == r.y1 ? std::min(r.y1 + 4, cy + ch) : t.tile.y1};
            EXPECT_TRUE(same_area(output[k].get(), a.x0, a.y0, masked[0].get(), a.x0 - cx,
                                  a.y0 - cy, a.width(), a.height()))
                << "tile " << t.tile.x0 << "," << t.tile.y0 << " " << t.tile.width() << "x"
                << t.tile.height();
            // The tile was masked at all: the mask changed it from the input.
            EXPECT_FALSE(same_area(output[k].get(), input[k].get(), t.tile));
            compared++;
        }
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, RenderWhole, testing::ValuesIn(clips()),
                         [](const testing::TestParamInfo<WholeClip>& clip) {
                             return std::string(clip.param.name);
                         });

} // namespace
