// The vlptv program as a user runs it: real files, real ffmpeg, exit statuses and messages.
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "plugin/controls.h"
#include "sim/colour.h"
#include "sim/plugin.h"
#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"
#include "tests/tool_run.h"
#include "tools/cli/commands.h"
#include "tools/cli/usage.h"
#include "tools/demo/demo.h"
#include "tools/rendering/pixels.h"
#include "tests/support/process.h"
#include "tools/tables/text.h"
#include "tools/rendering/session.h"

namespace {

namespace fs = std::filesystem;
using test::listing;
using test::Outcome;
using test::put;
using test::slurp;
using test::vlptv;
using tools::Table;

// Frames as 8-bit RGB, the way ffmpeg decodes them.
struct RgbVideo {
    // Pixels are in bytes: frames back to back, each frame's rows top down, three bytes (R, G, B)
    // per pixel.
    int width, height;
    std::string bytes;
    const unsigned char* at(int frame, int x, int y) const
    {
        // For example, frame 1, x 2, y 1 of a 96x72 video is at ((1*72 + 1)*96 + 2)*3 = 21030.
        return reinterpret_cast<const unsigned char*>(bytes.data()) +
               ((static_cast<size_t>(frame) * height + y) * width + x) * 3;
    }
};

RgbVideo decode(const fs::path& path, int width, int height)
{
    // The "file:" prefix makes ffmpeg treat the path as a plain file. width and height are not
    // checked against the stream; callers compare the byte count.
    return {width, height,
            test::run_program({"ffmpeg", "-v", "error", "-i", "file:" + path.string(), "-f",
                               "rawvideo", "-pix_fmt", "rgb24", "-"})};
}

const uint32_t on = REGION_ENABLE;

} // namespace

// A clip that ffmpeg generates, stored losslessly in RGB, rendered with a table that uses each
// effect: outside the rectangles every pixel is the decoded input; inside, each effect shows.
TEST(Render, MasksEachFrameByItsEntryAndKeepsEveryOtherPixel)
{
    test::TempDir dir;
    const int w = 96, h = 72, frames = 7;
    // FFV1 with bgr0 stores RGB without loss, so decoding in.mkv gives exactly the pixels render
    // read, and every untouched pixel can be compared exactly.
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=96x72:rate=10",
                       "-frames:v", std::to_string(frames), "-c:v", "ffv1", "-pix_fmt", "bgr0",
                       "file:" + (dir / "in.mkv").string()});
    const Table table = test::every_effect_table();
    put(dir / "r.dat", tools::encode_table(table));

    const Outcome run =
        vlptv(dir.path(), {"render", "--regions", "r.dat", "--lossless", "in.mkv", "out.mkv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("masked 6 of 7 frames of 96x72"), std::string::npos) << run.out;

    const RgbVideo in = decode(dir / "in.mkv", w, h), out = decode(dir / "out.mkv", w, h);
    // 96 * 72 * 3 * 7 = 145152 bytes; a different count means ffmpeg decoded another size or frame
    // count.
    ASSERT_EQ(in.bytes.size(), static_cast<size_t>(w) * h * 3 * frames);
    ASSERT_EQ(out.bytes.size(), in.bytes.size());
    for (int f = 0; f < frames; f++) {
        // Entry f of the table belongs to frame f.
        const REGION& e = table[f];
        const int cell = e.cell;
        int changed = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // The rectangle is half-open, from x to x + width and from y to y + height, and
                // counts only while the enable bit is set.
                const bool inside = (e.flags & on) && x >= e.x && x < e.x + e.width && y >= e.y &&
                                    y < e.y + e.height;
                const unsigned char* got = out.at(f, x, y);
                // The anchor is the top-left pixel of the mosaic cell holding the pixel; with cell
                // 8, pixel 13, 21 takes its colour from 8, 16.
                const unsigned char* anchor = in.at(f, x / cell * cell, y / cell * cell);
                for (int c = 0; c < 3; c++) {
                    // Expected values apply the effects in the order mosaic, black, invert, so
                    // black and invert together give 255.
                    int want = in.at(f, x, y)[c];
                    if (inside && (e.flags & REGION_MOSAIC)) {
                        want = anchor[c];
                    }
                    if (inside && (e.flags & REGION_BLACK)) {
                        want = 0;
                    }
                    if (inside && (e.flags & REGION_INVERT)) {
                        want = 255 - want;
                    }
                    // Blurred values are not predicted; instead the channels that differ from the
                    // other effects' result are counted.
                    if (inside && (e.flags & REGION_BLUR)) {
                        changed += got[c] != want;
                        continue;
                    }
                    ASSERT_EQ(got[c], want) << "frame " << f << " at " << x << ", " << y;
                }
            }
        }
        if (e.flags & REGION_BLUR) {
            // More changed channels than pixels are required; for example, a 20x10 rectangle needs
            // more than 200 of its 600 channel values changed.
            EXPECT_GT(changed, e.width * e.height) << "the blur changed too little";
        }
    }
}

// Y4M in and out, with no ffmpeg program on the PATH: untouched pixels keep their exact Y, Cb
// and Cr, the picture stays 4:2:0, and black is video-range black where whole chroma blocks
// are masked.
TEST(Render, Y4mInProcessKeepsEveryUntouchedSample)
{
    test::TempDir dir;
    const int w = 16, h = 12, frames = 3;
    // C420jpeg gives 4:2:0 chroma: two 8x6 planes after the 16x12 luma plane.
    const std::string header = "YUV4MPEG2 W16 H12 F25:1 Ip A1:1 C420jpeg\n";
    std::string y4m = header;
    for (int f = 0; f < frames; f++) {
        y4m += "FRAME\n";
        // Luma values run from 16 to 235, within video range, and shift with the frame so each
        // frame differs.
        for (int i = 0; i < w * h; i++) {
            y4m.push_back(static_cast<char>(16 + (i * 7 + f) % 220));
        }
        // w * h / 2 = 96 bytes: the two chroma planes of 48 samples each, with values from 20 to
        // 235.
        for (int i = 0; i < w * h / 2; i++) {
            y4m.push_back(static_cast<char>(20 + (i * 13 + f * 5) % 216));
        }
    }
    put(dir / "in.y4m", y4m);
    Table table(REGION_TABLE_SIZE, REGION{});
    for (int f = 0; f < frames; f++) {
        // Frame f masks with black the rectangle checked below: x from 2 + 2f for 6 columns, y
        // from 4 for 4 rows.
        table[f] = test::region(2 + 2 * f, 4, 6, 4, 4, 1, on | REGION_BLACK);
    }
    put(dir / "r.dat", tools::encode_table(table));

    // PATH becomes the temporary folder, which holds no ffmpeg, so render has to read and write
    // Y4M itself.
    const Outcome run = vlptv(dir.path(), {"render", "--regions", "r.dat", "in.y4m", "out.y4m"},
                              dir.path().string());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string out = slurp(dir / "out.y4m");
    // The output's header line may differ from the input's, so its end is found by the first
    // newline.
    const size_t in_header = header.size(), out_header = out.find('\n') + 1;
    ASSERT_NE(out.substr(0, out_header).find(" C420"), std::string::npos) << out.substr(0, 80);
    // An equal payload size means the same frame count, picture size and 4:2:0 layout.
    ASSERT_EQ(out.size() - out_header, y4m.size() - in_header) << out.substr(0, out_header);
    // Each frame is "FRAME\n" (6 bytes) plus 16 * 12 * 3 / 2 = 288 samples, 294 bytes in all.
    const size_t frame_bytes = 6 + w * h * 3 / 2;
    for (int f = 0; f < frames; f++) {
        // The + 6 skips each frame's "FRAME\n" line in both files.
        const char* src = y4m.data() + in_header + f * frame_bytes + 6;
        const char* dst = out.data() + out_header + f * frame_bytes + 6;
        const int x0 = 2 + 2 * f, x1 = x0 + 6, y0 = 4, y1 = 8;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // 16 is video-range black for 8-bit luma.
                ASSERT_EQ(static_cast<unsigned char>(dst[y * w + x]),
                          inside ? 16 : static_cast<unsigned char>(src[y * w + x]))
                    << "frame " << f << " luma at " << x << ", " << y;
            }
        }
        for (int p = 0; p < 2; p++) {
            for (int cy = 0; cy < h / 2; cy++) {
                for (int cx = 0; cx < w / 2; cx++) {
                    // Plane p starts after the 192 luma bytes and p planes of 48; for example,
                    // plane 1 at cx 3, cy 2 is 192 + 48 + 2*8 + 3 = 259.
                    const size_t at = w * h + p * w * h / 4 + cy * (w / 2) + cx;
                    // A chroma sample covers pixels 2cx to 2cx + 1 and 2cy to 2cy + 1. It is
                    // checked only when that block lies wholly inside or wholly outside; with the
                    // even edges used here, every block is one or the other.
                    const bool inside =
                        2 * cx >= x0 && 2 * cx + 2 <= x1 && 2 * cy >= y0 && 2 * cy + 2 <= y1;
                    const bool outside =
                        2 * cx + 2 <= x0 || 2 * cx >= x1 || 2 * cy + 2 <= y0 || 2 * cy >= y1;
                    if (inside || outside) {
                        ASSERT_EQ(static_cast<unsigned char>(dst[at]),
                                  inside ? 128 : static_cast<unsigned char>(src[at]))
                            << "frame " << f << " chroma plane " << p << " at " << cx << ", " << cy;
                    }
                }
            }
        }
    }
}

// Every code value of 8 to 12 bits, video or full range, comes back from the host's scale as
// it was, and the scale's ends are black and white.
TEST(Render, CodeValuesSurviveTheHostScale)
{
    for (int depth : {8, 9, 10, 12}) {
        for (bool full : {false, true}) {
            for (bool luma : {true, false}) {
                // Every code value of each depth goes through code_to_host and back, for luma and
                // chroma in both ranges.
                for (int v = 0; v < (1 << depth); v++) {
                    ASSERT_EQ(tools::host_to_code(tools::code_to_host(v, depth, full, luma), depth,
                                                  full, luma),
                              v)
                        << depth << " bits, full " << full << ", luma " << luma;
                }
            }
        }
        // s scales 8-bit levels to the depth; at 10 bits s is 4, so video black is 64 and video
        // white 940.
        const int s = 1 << (depth - 8);
        EXPECT_EQ(tools::code_to_host(16 * s, depth, false, true), 0);
        EXPECT_EQ(tools::code_to_host(235 * s, depth, false, true), 4096);
        EXPECT_EQ(tools::code_to_host((1 << depth) - 1, depth, true, true), 4096);
        EXPECT_EQ(tools::host_to_code(0, depth, false, false), 128 * s);
    }
}

// A box of a decoded picture reaches the host's scale sample by sample (chroma repeated over
// its pixels) and comes back with each chroma sample the rounded average of its pixels, in every
// layout and depth, for boxes of any size and place (to the picture's odd edges); nothing
// outside the box changes.
TEST(Render, BoxesReachTheHostScaleAndComeBackByTheDefinition)
{
    // std::lround rounds halves away from zero; for example, sum -5 over n 2 gives -3.
    const auto rounded = [](int sum, int n) {
        return static_cast<int>(std::lround(static_cast<double>(sum) / n));
    };
    // The fixed seed draws the same pictures and boxes on every run.
    std::mt19937 random(11);
    for (const AVPixelFormat format :
         {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV440P,
          AV_PIX_FMT_YUV411P, AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P12}) {
        for (const AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
            std::string note;
            const tools::PixelMapping m = tools::mapping_for(format, range, note);
            // Samples deeper than 8 bits take two bytes; gray has a single plane.
            const int bytes = m.depth > 8 ? 2 : 1, planes = m.chroma ? 3 : 1;
            for (int round = 0; round < 12; round++) {
                tools::FramePtr picture = tools::new_frame();
                picture->format = format;
                // Widths 17 to 76 and heights 9 to 48 are often odd, so subsampled planes get a
                // partial last sample.
                picture->width = 17 + static_cast<int>(random() % 60);
                picture->height = 9 + static_cast<int>(random() % 40);
                ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
                const auto width = [&](int p) {
                    // Chroma sizes round up; for example, width 17 with shift_x 1 gives 9 chroma
                    // columns.
                    return p == 0 ? picture->width : AV_CEIL_RSHIFT(picture->width, m.shift_x);
                };
                const auto height = [&](int p) {
                    return p == 0 ? picture->height : AV_CEIL_RSHIFT(picture->height, m.shift_y);
                };
                const auto sample = [&](const AVFrame* f, int p, int x, int y) -> int {
                    // Rows are addressed through linesize, which can exceed width times bytes per
                    // sample.
                    const uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
                    return bytes == 2 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
                };
                for (int p = 0; p < planes; p++) {
                    for (int y = 0; y < height(p); y++) {
                        uint8_t* row = picture->data[p] + y * picture->linesize[p];
                        for (int x = 0; x < width(p); x++) {
                            // Values span the whole code range, including codes outside video
                            // range.
                            const auto v = random() % (1u << m.depth);
                            if (bytes == 2) {
                                reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v);
                            } else {
                                row[x] = static_cast<uint8_t>(v);
                            }
                        }
                    }
                }
                // A box of whole chroma blocks, or reaching the picture's edge.
                const int bw = 1 << m.shift_x, bh = 1 << m.shift_y;
                // x0 falls on a chroma block boundary. The divisor is at least 4, since the width
                // is at least 17 and a block is at most 4 wide.
                const int x0 = static_cast<int>(random() % (picture->width / bw)) * bw;
                const int y0 = static_cast<int>(random() % (picture->height / bh)) * bh;
                // The box spans 1 to 20 blocks; every third round adds the whole width, so
                // std::min stops it at the picture's edge. Every fourth round does the same for
                // the height.
                const int x1 =
                    std::min(picture->width, x0 + bw * (1 + static_cast<int>(random() % 20)) +
                                                 (round % 3 == 0 ? picture->width : 0));
                const int y1 =
                    std::min(picture->height, y0 + bh * (1 + static_cast<int>(random() % 12)) +
                                                  (round % 4 == 0 ? picture->height : 0));
                const tools::Box box{x0, y0, x1, y1};
                // The host rows are 3 pixels wider than the box, so reading or writing by box
                // width instead of stride would show up as misplaced pixels.
                const int stride = box.width() + 3;
                std::vector<PIXEL_YC> host(static_cast<size_t>(stride) * box.height());
                tools::picture_to_host(m, picture.get(), box, host.data(), stride);
                // Maps picture coordinates inside the box to the host buffer.
                const auto pixel = [&](int x, int y) -> PIXEL_YC& {
                    return host[static_cast<size_t>(y - y0) * stride + (x - x0)];
                };
                for (int y = y0; y < y1; y++) {
                    for (int x = x0; x < x1; x++) {
                        const PIXEL_YC& got = pixel(x, y);
                        // Each pixel takes the chroma sample of its block; for example, in 4:1:1,
                        // x 13 uses cx 3.
                        const int cx = x >> m.shift_x, cy = y >> m.shift_y;
                        // Gray pictures have no chroma, so 0 is expected for cb and cr.
                        const PIXEL_YC want{
                            tools::code_to_host(sample(picture.get(), 0, x, y), m.depth,
                                                m.full_range, true),
                            m.chroma ? tools::code_to_host(sample(picture.get(), 1, cx, cy),
                                                           m.depth, m.full_range, false)
                                     : short{0},
                            m.chroma ? tools::code_to_host(sample(picture.get(), 2, cx, cy),
                                                           m.depth, m.full_range, false)
                                     : short{0}};
                        ASSERT_TRUE(got.y == want.y && got.cb == want.cb && got.cr == want.cr)
                            << av_get_pix_fmt_name(format) << " range " << range << " at " << x
                            << ", " << y << " of box " << x0 << "," << y0 << "-" << x1 << "," << y1
                            << ": " << got.y << "/" << got.cb << "/" << got.cr << " instead of "
                            << want.y << "/" << want.cb << "/" << want.cr;
                    }
                }
                // Changed host pixels back: luma each, chroma the rounded average of its block.
                for (PIXEL_YC& p : host) {
                    // Luma from -150 to 4249 and chroma from -2200 to 2199 reach past both ends of
                    // the host scale, so the conversion back must clamp.
                    p = PIXEL_YC{static_cast<short>(static_cast<int>(random() % 4400) - 150),
                                 static_cast<short>(static_cast<int>(random() % 4400) - 2200),
                                 static_cast<short>(static_cast<int>(random() % 4400) - 2200)};
                }
                tools::FramePtr out = tools::new_frame();
                // out first shares picture's buffers. av_frame_make_writable then gives out its
                // own copy, so picture keeps the original samples for the comparison below.
                ASSERT_GE(av_frame_ref(out.get(), picture.get()), 0);
                ASSERT_GE(av_frame_make_writable(out.get()), 0);
                tools::host_to_picture(m, host.data(), stride, box, out.get());
                for (int p = 0; p < planes; p++) {
                    const int sx = p == 0 ? 0 : m.shift_x, sy = p == 0 ? 0 : m.shift_y;
                    for (int y = 0; y < height(p); y++) {
                        for (int x = 0; x < width(p); x++) {
                            // A sample counts as inside when its top-left pixel lies in the box;
                            // with a block-aligned x0 and y0, partial blocks can only occur at x1
                            // and y1.
                            const bool inside = (x << sx) >= x0 && (x << sx) < x1 &&
                                                (y << sy) >= y0 && (y << sy) < y1;
                            int want = sample(picture.get(), p, x, y);
                            if (inside && p == 0) {
                                want =
                                    tools::host_to_code(pixel(x, y).y, m.depth, m.full_range, true);
                            } else if (inside) {
                                int sum = 0, n = 0;
                                // The average covers only the block's pixels inside the box; for
                                // example, a 4:2:0 block at an odd x1 keeps one column, so n is 2.
                                for (int py = y << sy; py < std::min(y1, (y + 1) << sy); py++) {
                                    for (int px = x << sx; px < std::min(x1, (x + 1) << sx);
                                         px++, n++) {
                                        sum += p == 1 ? pixel(px, py).cb : pixel(px, py).cr;
                                    }
                                }
                                want = tools::host_to_code(rounded(sum, n), m.depth, m.full_range,
                                                           false);
                            }
                            ASSERT_EQ(sample(out.get(), p, x, y), want)
                                << av_get_pix_fmt_name(format) << " range " << range << " plane "
                                << p << " at " << x << ", " << y << " of box " << x0 << "," << y0
                                << "-" << x1 << "," << y1;
                        }
                    }
                }
            }
        }
    }
}

// Saving runs the recording, so render's session must leave the imported table as it was, even
// where the controls would differ from it.
TEST(Render, SavingLeavesTheImportedTableByteForByte)
{
    test::TempDir dir;
    std::mt19937 random(7);
    // Every entry is random, with flags from 0 to 63, so most entries differ from what the
    // controls would record.
    Table table(REGION_TABLE_SIZE);
    for (REGION& e : table) {
        e = test::region(random() % 700, random() % 500, random() % 320, random() % 320,
                         random() % 17, random() % 11, random() % 64);
    }
    const std::string bytes = tools::encode_table(table);
    put(dir / "r.dat", bytes);

    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    sim::Host host(plugin->descriptor(), test::make_video(64, 48, 12));
    int saved = 0;
    // saved counts the callback's calls; 12 are expected, one for each frame of the 12-frame
    // video.
    tools::play_render_session(host, (dir / "r.dat").string(),
                               [&](int, const PIXEL_YC*, int) { saved++; });
    EXPECT_EQ(saved, 12);
    // The queued name answers the export's file dialog, so the host's table after the session
    // lands in after.dat.
    host.queue_dialog((dir / "after.dat").string());
    host.export_regions();
    EXPECT_TRUE(slurp(dir / "after.dat") == bytes) << "saving changed the imported table";
}

// dump --csv, then build, gives back the same file, for tables with runs, negative and large
// values and flag bits beyond the five effects.
TEST(Regions, DumpThenBuildGivesBackTheSameBytes)
{
    test::TempDir dir;
    std::mt19937 random(11);
    // The first table is all zero; the second covers the odd values.
    std::vector<Table> tables{Table(REGION_TABLE_SIZE, REGION{})};
    Table varied(REGION_TABLE_SIZE);
    // The varied table is made of runs of 1 to 300 equal entries, with x and y anywhere in int16,
    // heights of 0 down to -4, and any 32-bit flags.
    for (int f = 0; f < REGION_TABLE_SIZE;) {
        const REGION e =
            test::region(static_cast<int16_t>(random()), static_cast<int16_t>(random()),
                         random() % 400, -static_cast<int>(random() % 5), random() % 17,
                         random() % 11, static_cast<uint32_t>(random()));
        // A run is cut short where the table ends.
        for (int n = 1 + random() % 300; n > 0 && f < REGION_TABLE_SIZE; n--) {
            varied[f++] = e;
        }
    }
    tables.push_back(varied);
    for (size_t t = 0; t < tables.size(); t++) {
        const std::string bytes = tools::encode_table(tables[t]);
        put(dir / "a.dat", bytes);
        const Outcome dump = vlptv(dir.path(), {"dump", "--csv", "a.dat"});
        ASSERT_EQ(dump.status, 0) << dump.err;
        put(dir / "a.csv", dump.out);
        // From the second table on, b.dat already exists, so -y is needed to replace it.
        const Outcome build = vlptv(dir.path(), {"build", "-y", "a.csv", "b.dat"});
        ASSERT_EQ(build.status, 0) << build.err;
        EXPECT_TRUE(slurp(dir / "b.dat") == bytes) << "table " << t;
    }
}

TEST(Regions, DumpShowsRunsWithEffectsByName)
{
    test::TempDir dir;
    Table table(REGION_TABLE_SIZE, REGION{});
    for (int f = 0; f < 30; f++) {
        // Thirty equal entries collapse into the single line "frames 0-29".
        table[f] = test::region(18, 13, 20, 20, 8, 1, on | REGION_BLACK);
    }
    // This entry lacks REGION_ENABLE, so it prints as disabled; 0x40 is beyond the named effects
    // and is reported in hex.
    table[30] =
        test::region(-4, 2, 300, 10, 4, 3, REGION_MOSAIC | REGION_BLUR | REGION_INVERT | 0x40);
    put(dir / "a.dat", tools::encode_table(table));
    const Outcome run = vlptv(dir.path(), {"dump", "a.dat"});
    ASSERT_EQ(run.status, 0);
    // The rest of the table, frames 31 to 9999, is zero and forms one run.
    EXPECT_EQ(run.out,
              "frames 0-29: x 18, y 13, width 20, height 20, cell 8, blur 1, enabled, black\n"
              "frames 30-30: x -4, y 2, width 300, height 10, cell 4, blur 3, disabled, mosaic, "
              "blur, invert, other flag bits 0x40\n"
              "frames 31-9999: x 0, y 0, width 0, height 0, cell 0, blur 0, disabled\n");
}

// Every command, run as a user runs it: wrong usage exits 2 with a message naming the option or
// operand, a failure of the work exits 1, and both leave nothing behind but the inputs; the
// work done exits 0 with what it wrote. One table, each case its own test.
namespace {

// One command line and what it must do; written names the files a successful run adds to the
// folder.
struct ExitCase {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    int status;
    std::string message;                   // on standard error, or output when status is 0
    std::vector<std::string> written = {}; // when status is 0
};

// GoogleTest prints a case by this function, so failures show the case's name instead of its
// bytes.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

// A region file of REGION_FILE_BYTES zero bytes enables no rectangle.
void zero_regions(const fs::path& d) { put(d / "r.dat", std::string(REGION_FILE_BYTES, 0)); }

// A 3-frame 32 x 24 clip (made once) and a zero region file.
void clip_and_regions(const fs::path& d)
{
    // The clip is encoded on the first call only and copied into each case's folder; its folder
    // lives until the test program ends.
    static const test::TempDir made;
    // If run_program throws, the exception fails the case that called, and the next call tries
    // again.
    static const bool encoded = [] {
        test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                           "testsrc2=size=32x24:rate=5", "-frames:v", "3", "-c:v", "ffv1",
                           "file:" + (made / "in.mkv").string()});
        return true;
    }();
    ASSERT_TRUE(encoded);
    zero_regions(d);
    // copy_file refuses an existing target, which a fresh folder never holds.
    fs::copy_file(made / "in.mkv", d / "in.mkv");
}

std::vector<ExitCase> exit_cases()
{
    // The CSV header line, needed before any row.
    const std::string header = std::string(tools::csv_header) + "\n";
    const auto regions = zero_regions;
    const auto clip = clip_and_regions;
    // Each preparer keeps its own copy of rows, since it is called long after csv returns.
    auto csv = [&](std::string rows) {
        return [rows](const fs::path& d) { put(d / "t.csv", rows); };
    };
    const std::vector<std::string> track{"track", "in.mkv", "out.dat"};
    // Options are appended after "track in.mkv out.dat".
    auto tracking = [&](std::vector<std::string> options) {
        std::vector<std::string> args = track;
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    // One keyframe in the N:X,Y,W,H form that --key expects: frame 0, an 8x8 box at 4, 4.
    const std::string key = "0:4,4,8,8";
    // Each row gives its name, preparer, arguments, exit status and message, then, for status 0,
    // the files written. Exit 2 means wrong usage, exit 1 a failure of the work; the expected
    // messages are searched for, not matched whole.
    return {
        // The command itself.
        {"no command", nullptr, {}, 2, "no command"},
        {"unknown command", nullptr, {"mask", "x"}, 2, "unknown command mask"},
        {"help for an unknown command", nullptr, {"help", "mask"}, 2, "unknown command mask"},
        {"version", nullptr, {"--version"}, 0, "vlptv 0.01"},

        // demo (its success: Demo.WritesTheRegionFileVideoAndContactSheet)
        {"demo with an operand",
         nullptr,
         {"demo", "out"},
         2,
         "demo takes no operands; \"out\" is one too many"},
        {"demo --out without its value", nullptr, {"demo", "--out"}, 2, "--out needs a value"},
        {"demo into a file", csv(""), {"demo", "--out", "t.csv"}, 1, "cannot make the folder"},

        // render
        {"render",
         clip,
         {"render", "--regions", "r.dat", "in.mkv", "out.mkv"},
         0,
         "masked 0 of 3 frames", // the table is empty: render says so, see RenderOutputs
         {"out.mkv"}},
        {"render over its input, even with -y",
         clip,
         {"render", "--regions", "r.dat", "-y", "in.mkv", "in.mkv"},
         1,
         "cannot write in.mkv: it is the input video"},
        {"render over an existing output",
         [=](const fs::path& d) {
             // out.mkv exists before the run, so render without -y must refuse and leave the
             // folder as it was.
             clip(d);
             put(d / "out.mkv", "kept");
         },
         {"render", "--regions", "r.dat", "in.mkv", "out.mkv"},
         1,
         "cannot write out.mkv: it exists (-y or --overwrite replaces it)"},
        {"render without --regions",
         clip,
         {"render", "in.mkv", "out.mkv"},
         2,
         "render needs --regions FILE"},
        {"render without OUTPUT",
         clip,
         {"render", "--regions", "r.dat", "in.mkv"},
         2,
         "render needs INPUT and OUTPUT: OUTPUT is missing"},
        {"render with a third operand",
         clip,
         {"render", "--regions", "r.dat", "in.mkv", "out.mkv", "more.mkv"},
         2,
         "render takes INPUT and OUTPUT only; \"more.mkv\" is one too many"},
        {"unknown option named",
         clip,
         {"render", "--regions", "r.dat", "--fast", "in.mkv", "out.mkv"},
         2,
         "unknown option --fast"},
        {"option given twice",
         clip,
         {"render", "--regions", "r.dat", "--crf", "20", "--crf", "22", "in.mkv", "out.mkv"},
         2,
         "--crf is given twice"},

        // merge (what it writes and says: Merge)
        {"merge",
         [=](const fs::path& d) {
             clip(d);
             // A second name for the same bytes, since merge refuses one name given twice.
             fs::copy_file(d / "r.dat", d / "r2.dat");
         },
         {"merge", "--size", "8x8", "r.dat", "r2.dat", "m.dat"},
         0,
         "wrote m.dat",
         {"m.dat"}},
        {"merge with one table",
         clip,
         {"merge", "--size", "8x8", "r.dat", "m.dat"},
         2,
         "merge needs TABLE, TABLE ... and OUTPUT: at least 3 operands, 2 given"},
        {"merge without --size",
         clip,
         {"merge", "r.dat", "r.dat", "m.dat"},
         2,
         "merge needs --size WxH"},
        {"merge with a size that is not one",
         clip,
         {"merge", "--size", "8by8", "r.dat", "r.dat", "m.dat"},
         2,
         "--size 8by8: expected WxH"},
        {"merge with one table twice",
         clip,
         {"merge", "--size", "8x8", "r.dat", "r.dat", "m.dat"},
         2,
         "r.dat is given twice: each table is merged once"},
        {"merge onto one of its tables, even with -y",
         [=](const fs::path& d) {
             clip(d);
             fs::copy_file(d / "r.dat", d / "r2.dat");
         },
         {"merge", "--size", "8x8", "-y", "r.dat", "r2.dat", "r2.dat"},
         1,
         "cannot write r2.dat: it is the region file"},
        {"merge with a table missing",
         clip,
         {"merge", "--size", "8x8", "r.dat", "gone.dat", "m.dat"},
         1,
         "cannot read region file gone.dat: No such file or directory"},
        {"merge over an existing output",
         [=](const fs::path& d) {
             clip(d);
             fs::copy_file(d / "r.dat", d / "r2.dat");
             put(d / "m.dat", "kept");
         },
         {"merge", "--size", "8x8", "r.dat", "r2.dat", "m.dat"},
         1,
         "cannot write m.dat: it exists (-y or --overwrite replaces it)"},

        // render with several tables (their pictures: RenderObjects)
        {"render with two tables",
         [=](const fs::path& d) {
             clip(d);
             fs::copy_file(d / "r.dat", d / "r2.dat");
         },
         {"render", "--regions", "r.dat", "--regions", "r2.dat", "in.mkv", "out.mkv"},
         0,
         "\n  r.dat masked 0 of 3 frames\n  r2.dat masked 0 of 3 frames\n",
         {"out.mkv"}},
        {"render with one table twice",
         clip,
         {"render", "--regions", "r.dat", "--regions", "r.dat", "in.mkv", "out.mkv"},
         2,
         "--regions r.dat is given twice: each table is applied once"},
        {"render with one table twice, through a link",
         [=](const fs::path& d) {
             clip(d);
             // A hard link gives the same file a second name; the tool still sees one table and
             // names both.
             fs::create_hard_link(d / "r.dat", d / "same.dat");
         },
         {"render", "--regions", "r.dat", "--regions", "same.dat", "in.mkv", "out.mkv"},
         2,
         "--regions same.dat is given twice (it is r.dat): each table is applied once"},
        {"render onto one of its tables, even with -y",
         [=](const fs::path& d) {
             clip(d);
             // The region file carries a video's name, so naming it as the output asks render to
             // overwrite its own table.
             fs::copy_file(d / "r.dat", d / "t.mkv");
         },
         {"render", "--regions", "r.dat", "--regions", "t.mkv", "-y", "in.mkv", "t.mkv"},
         1,
         "cannot write t.mkv: it is the region file"},
        {"render with a second table missing",
         clip,
         {"render", "--regions", "r.dat", "--regions", "gone.dat", "in.mkv", "out.mkv"},
         1,
         "cannot read region file gone.dat: No such file or directory"},
        {"render with more tables than it takes",
         [=](const fs::path& d) {
             clip(d);
             // r.dat plus these 16 makes 17 tables, one more than render takes.
             for (int k = 1; k <= 16; k++) {
                 fs::copy_file(d / "r.dat", d / ("r" + std::to_string(k) + ".dat"));
             }
         },
         [] {
             // The arguments are built by a lambda that is called at once, inside the initializer.
             std::vector<std::string> args{"render", "--regions", "r.dat"};
             for (int k = 1; k <= 16; k++) {
                 args.insert(args.end(), {"--regions", "r" + std::to_string(k) + ".dat"});
             }
             args.insert(args.end(), {"in.mkv", "out.mkv"});
             return args;
         }(),
         2, "render applies at most 16 region files at once; 17 were given"},
        {"alias and name given",
         clip,
         {"render", "--regions", "r.dat", "-y", "--overwrite", "in.mkv", "out.mkv"},
         2,
         "--overwrite is given twice"},
        {"a value for a switch",
         clip,
         {"render", "--regions", "r.dat", "--lossless=yes", "in.mkv", "out.mkv"},
         2,
         "--lossless takes no value"},
        {"an option where a value belongs",
         clip,
         {"render", "--regions", "--lossless", "in.mkv", "out.mkv"},
         2,
         "--regions needs a value"},
        {"a bad frame rate",
         clip,
         {"render", "--regions", "r.dat", "--rate", "fast", "in.mkv", "out.mkv"},
         2,
         "--rate: \"fast\" is not a frame rate"},
        {"a bad numbering",
         clip,
         {"render", "--regions", "r.dat", "--numbering=pts", "in.mkv", "out.mkv"},
         2,
         "--numbering: \"pts\" is neither time nor decoded"},
        {"a bad stream",
         clip,
         {"render", "--regions", "r.dat", "--stream", "video", "in.mkv", "out.mkv"},
         2,
         "--stream: \"video\" is not a stream number"},
        {"missing input",
         regions,
         {"render", "--regions", "r.dat", "in.mp4", "out.mp4"},
         1,
         "cannot read video in.mp4: no such file"},
        {"missing region file",
         clip,
         {"render", "--regions", "none.dat", "in.mkv", "out.mkv"},
         1,
         "cannot read region file none.dat"},
        {"ffmpeg cannot read the input",
         [=](const fs::path& d) {
             regions(d);
             put(d / "in.mp4", "this is not a video");
         },
         {"render", "--regions", "r.dat", "in.mp4", "out.mp4"},
         1,
         "cannot read video in.mp4: not a video FFmpeg can read"},
        {"ffmpeg cannot write the output",
         clip,
         {"render", "--regions", "r.dat", "in.mkv", "out.unknownformat"},
         1,
         "cannot write out.unknownformat: FFmpeg knows no output format"},
        {"10,000 frames",
         [=](const fs::path& d) {
             regions(d);
             // A 2x2 4:4:4 frame is 12 bytes, 4 for each plane; 10000 frames reach the limit in
             // the expected message.
             std::string y4m = "YUV4MPEG2 W2 H2 F25:1 C444\n";
             for (int f = 0; f < 10000; f++) {
                 y4m += "FRAME\n" + std::string(12, '\x80');
             }
             put(d / "long.y4m", y4m);
         },
         {"render", "--regions", "r.dat", "long.y4m", "out.y4m"},
         1,
         "long.y4m has 10000 frames: the host leaves videos of 10,000 frames or more unmasked"},
        {"no output folder",
         clip,
         {"render", "--regions", "r.dat", "in.mkv", "no/out.mkv"},
         1,
         "cannot write no/out.mkv: folder no does not exist"},
        {"lossless into a container without FFV1",
         clip,
         {"render", "--regions", "r.dat", "--lossless", "in.mkv", "out.mp4"},
         1,
         "cannot write out.mp4 with --lossless: mp4 files cannot hold FFV1"},
        {"a CSV given as the region file",
         [=](const fs::path& d) {
             clip(d);
             // A valid CSV under the region file's role, so render must recognise text rather than
             // read it as a table.
             put(d / "t.csv", header + "0,5,1,1,1,1,1,1,1\n");
         },
         {"render", "--regions", "t.csv", "in.mkv", "out.mkv"},
         1,
         "t.csv looks like text (a CSV?), not a region file"},

        // track: every option that takes a value refuses a malformed one as wrong usage
        {"track", clip, tracking({"--key", key}), 0, "wrote out.dat: 3 frames", {"out.dat"}},
        {"track without keyframes", clip, tracking({"--effects", "blur"}), 2,
         "track needs --key, --keys-from or --faces"},
        {"track without OUTPUT",
         clip,
         {"track", "in.mkv", "--faces"},
         2,
         "track needs INPUT and OUTPUT.dat: OUTPUT.dat is missing"},
        {"track option unknown", clip, tracking({"--key", key, "--frames", "5"}), 2,
         "unknown option --frames"},
        {"track option given twice", clip, tracking({"--key", key, "--cell", "4", "--cell", "5"}),
         2, "--cell is given twice"},
        {"--key malformed", clip, tracking({"--key", "0:1,2,30"}), 2,
         "--key 0:1,2,30: expected N:X,Y,W,H"},
        {"--key of zero size", clip, tracking({"--key", "0:1,2,0,4"}), 2,
         "--key 0:1,2,0,4: the box has zero size"},
        {"--key frame given twice", clip, tracking({"--key", key, "--key", "0:5,5,5,5"}), 2,
         "--key: frame 0 is given twice"},
        {"--effects unknown", clip, tracking({"--key", key, "--effects", "mosaic,pixelate"}), 2,
         "--effects: unknown effect \"pixelate\""},
        {"--cell not a number", clip, tracking({"--key", key, "--cell", "eight"}), 2,
         "--cell \"eight\": not a whole number"},
        {"--blur-level too large", clip, tracking({"--key", key, "--blur-level", "40000"}), 2,
         "--blur-level 40000: out of range"},
        {"--margin not a number", clip, tracking({"--key", key, "--margin", "lots"}), 2,
         "--margin \"lots\": not a number"},
        {"--from negative", clip, tracking({"--key", key, "--from=-2"}), 2,
         "--from -2: out of range"},
        {"--to before --from", clip, tracking({"--key", key, "--from", "2", "--to", "1"}), 2,
         "--from 2 is after --to 1"},
        {"--review of another kind", clip, tracking({"--key", key, "--review", "sheet.jpg"}), 2,
         "--review sheet.jpg: expected a .png file"},
        {"track with a bad frame rate", clip, tracking({"--key", key, "--rate", "fast"}), 2,
         "--rate: \"fast\" is not a frame rate"},
        {"track past the video", clip, tracking({"--key", key, "--to", "3"}), 1,
         "--to 3 is past the video's last frame 2"},
        {"track of a missing video", regions, tracking({"--key", key}), 1,
         "cannot read video in.mkv: no such file"},

        // dump
        {"dump",
         regions,
         {"dump", "r.dat"},
         0,
         "frames 0-9999: x 0, y 0, width 0, height 0, cell 0, blur 0, disabled"},
        {"dump without FILE", nullptr, {"dump", "--csv"}, 2, "dump needs FILE: FILE is missing"},
        {"dump of a missing file",
         nullptr,
         {"dump", "none.dat"},
         1,
         "cannot read region file none.dat"},

        // build
        {"build",
         csv(header + "0,5,1,1,1,1,1,1,1\n"),
         {"build", "t.csv", "t.dat"},
         0,
         "wrote t.dat",
         {"t.dat"}},
        {"build without FILE",
         csv(header),
         {"build", "t.csv"},
         2,
         "build needs CSV and FILE: FILE is missing"},
        {"build without operands",
         nullptr,
         {"build"},
         2,
         "build needs CSV and FILE: CSV and FILE are missing"},
        {"CSV without its header",
         csv("0,1,0,0,0,0,0,0,0\n"),
         {"build", "t.csv", "t.dat"},
         1,
         "t.csv:1: expected the header"},
        {"CSV row with eight fields",
         csv(header + "0,0,1,1,1,1,1,1,1\n0,1,2,3,4,5,6,7\n"),
         {"build", "t.csv", "t.dat"},
         1,
         "t.csv:3: expected 9 fields, found 8"},
        {"CSV value that is no number",
         csv(header + "0,5,1,two,1,1,1,1,1\n"),
         {"build", "t.csv", "t.dat"},
         1,
         "t.csv:2: y: \"two\" is not a whole number"},
        {"CSV value beyond 16 bits",
         csv(header + "\n0,5,1,1,32768,1,1,1,1\n"),
         {"build", "t.csv", "t.dat"},
         1,
         "t.csv:3: width: 32768 is outside -32768..32767"},
        {"CSV frame past the table",
         csv(header + "9990,10000,1,1,1,1,1,1,1\n"),
         {"build", "t.csv", "t.dat"},
         1,
         "t.csv:2: last: 10000 is outside 0..9999"},
        {"CSV frames backwards",
         csv(header + "7,3,1,1,1,1,1,1,1\n"),
         {"build", "t.csv", "t.dat"},
         1,
         "t.csv:2: first frame 7 is after last frame 3"},
        {"CSV frame given twice",
         csv(header + "0,9,1,1,1,1,1,1,1\n9,12,1,1,1,1,1,1,1\n"),
         {"build", "t.csv", "t.dat"},
         1,
         "t.csv:3: frame 9 is already given on line 2"},

        // edit (its work: the server's and the browser's tests; it serves until stopped)
        {"edit without TABLE.dat",
         clip,
         {"edit", "in.mkv"},
         2,
         "edit needs INPUT and TABLE.dat: TABLE.dat is missing"},
        {"edit with one table twice (a third operand is another object's table)",
         clip,
         {"edit", "in.mkv", "t.dat", "./t.dat"},
         2,
         "./t.dat and t.dat are the same table: give each object's table once"},
        {"edit on port 0",
         clip,
         {"edit", "in.mkv", "t.dat", "--port", "0"},
         2,
         "--port \"0\": not a port number (1 to 65535)"},
        {"edit on a port past 65535",
         clip,
         {"edit", "in.mkv", "t.dat", "--port=65536"},
         2,
         "--port \"65536\": not a port number (1 to 65535)"},
        {"edit on a port that is no number",
         clip,
         {"edit", "in.mkv", "t.dat", "--port", "80x"},
         2,
         "--port \"80x\": not a port number (1 to 65535)"},
        {"edit with a bad numbering",
         clip,
         {"edit", "in.mkv", "t.dat", "--numbering", "pts"},
         2,
         "--numbering: \"pts\" is neither time nor decoded"},
        {"edit with --no-open given a value",
         clip,
         {"edit", "in.mkv", "t.dat", "--no-open=1"},
         2,
         "--no-open takes no value"},
        {"edit a missing video",
         regions,
         {"edit", "in.mp4", "t.dat", "--no-open"},
         1,
         "cannot read video in.mp4: no such file"},
        {"edit a table that is text",
         [=](const fs::path& d) {
             // Text in a .dat file must be refused before edit serves anything.
             clip(d);
             put(d / "t.dat", "junk\n");
         },
         {"edit", "in.mkv", "t.dat", "--no-open"},
         1,
         "t.dat looks like text (a CSV?), not a region file"},

        // describe
        {"describe",
         nullptr,
         {"describe"},
         0,
         "filter:      べーるぱっち for AviUtl Plugin <ビデオ>"},
        {"describe with an operand",
         nullptr,
         {"describe", "x"},
         2,
         "describe takes no operands; \"x\" is one too many"},
        {"describe with an option",
         nullptr,
         {"describe", "--all"},
         2,
         "unknown option --all for describe"},
    };
}

// An empty fixture; each instance of the test gets one ExitCase as its parameter.
class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

} // namespace

TEST_P(ExitStatus, MessageAndFilesLeft)
{
    const ExitCase& c = GetParam();
    // Each case runs in its own fresh folder.
    test::TempDir dir;
    if (c.prepare) {
        c.prepare(dir.path());
    }
    // The expected listing is what prepare left plus the outputs the case names. A failed run must
    // therefore add nothing, and a successful one exactly its outputs.
    std::vector<std::string> after = listing(dir.path());
    after.insert(after.end(), c.written.begin(), c.written.end());
    std::sort(after.begin(), after.end());
    const Outcome run = vlptv(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
        // Success messages are looked for on standard output, failures on standard error after the
        // "vlptv: " prefix.
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    } else {
        EXPECT_NE(run.err.find("vlptv: " + c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(listing(dir.path()), after) << "files written";
}

// exit_cases() runs once, when the cases are registered.
INSTANTIATE_TEST_SUITE_P(EveryCommand, ExitStatus, ::testing::ValuesIn(exit_cases()),
                         [](const ::testing::TestParamInfo<ExitCase>& param) {
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // "--key malformed" becomes "__key_malformed".
                             std::string name;
                             for (char ch : param.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

namespace {

// Runs vlptv in dir as a user who may not write what root made read-only (nobody), when the
// tests run as root; as the user running them otherwise.
Outcome vlptv_as_other_user(const fs::path& dir, const std::vector<std::string>& args)
{
    // Without root, the plain run already lacks write access to the read-only files.
    if (geteuid() != 0) {
        return vlptv(dir, args);
    }
    const fs::path out = fs::temp_directory_path() / ("vlptv-out-" + std::to_string(getpid()));
    const fs::path err = fs::temp_directory_path() / ("vlptv-err-" + std::to_string(getpid()));
    std::vector<std::string> argv{VLPTV_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (std::string& a : argv) {
        c_argv.push_back(a.data());
    }
    c_argv.push_back(nullptr);
    // fork is used so the child can drop its privileges between the fork and execv.
    const pid_t pid = fork();
    if (pid == 0) {
        // The capture files are opened while still root, so they can be created wherever the
        // temporary folder allows.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Supplementary groups and the group id are dropped before the user id, since only root
        // may change them.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0 ||
            setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            // 97 marks a failed setup and 98 a failed execv, statuses none of the cases expect.
            _exit(97);
        }
        // execv keeps the test's environment, PATH included.
        execv(VLPTV_TOOL, c_argv.data());
        _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

// A file that only root may write (or, run as a user, that user's read-only file).
void read_only(const fs::path& path, const std::string& bytes)
{
    put(path, bytes);
    // Mode 0444; root ignores it, which is why such cases run as another user.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Unlike ExitCase, this checks file contents: kept files must keep their bytes and replaced files
// must change.
struct OutputCase {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    int status;
    std::string message;                    // on standard error, or output when status is 0
    std::vector<std::string> kept = {};     // files left byte for byte as they were
    std::vector<std::string> replaced = {}; // files the command wrote anew
    bool other_user = false;                // run as a user who may not write root's files
};

void run_output_cases(const std::vector<OutputCase>& cases)
{
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The folder is opened to everyone, so the unprivileged user can create outputs in it.
        fs::permissions(dir.path(), fs::perms::all);
        c.prepare(dir.path());
        // Contents are recorded before the run, so the run's effect on each listed file can be
        // judged afterwards.
        std::map<std::string, std::string> before;
        for (const std::string& name : c.kept) {
            before[name] = slurp(dir / name);
        }
        for (const std::string& name : c.replaced) {
            before[name] = slurp(dir / name);
        }
        const Outcome run =
            c.other_user ? vlptv_as_other_user(dir.path(), c.args) : vlptv(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string& said = c.status == 0 ? run.out : run.err;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        for (const std::string& name : c.kept) {
            EXPECT_TRUE(slurp(dir / name) == before[name]) << name << " changed";
        }
        for (const std::string& name : c.replaced) {
            // The prepared contents are ones a command would never write, so unchanged bytes mean
            // no write happened.
            EXPECT_FALSE(slurp(dir / name) == before[name]) << name << " not written";
        }
        for (const std::string& name : listing(dir.path())) {
            // Whatever the status, no file with "vlptv-partial" in its name may remain in the
            // folder.
            EXPECT_EQ(name.find("vlptv-partial"), std::string::npos) << name << " left";
        }
    }
}

// Text no table write produces, so a replaced file is sure to differ from it.
const std::string hand_fixed = "a table fixed by hand in vlptv edit";

} // namespace

// track and build replace an existing table (or review) only with -y: a rerun keeps a table
// fixed by hand.
TEST(ExistingOutputs, TrackAndBuildReplaceOnlyWithY)
{
    const std::string header = std::string(tools::csv_header) + "\n";
    // An existing out.dat beside the clip stands for a table someone corrected.
    const auto with_table = [](const fs::path& d) {
        clip_and_regions(d);
        put(d / "out.dat", hand_fixed);
    };
    const auto with_sheet = [](const fs::path& d) {
        clip_and_regions(d);
        put(d / "sheet.png", "a sheet to keep");
    };
    // header is captured by copy; the preparer writes a one-row CSV and an existing t.dat.
    const auto with_csv = [header](const fs::path& d) {
        put(d / "t.csv", header + "0,5,1,1,1,1,1,1,1\n");
        put(d / "t.dat", hand_fixed);
    };
    // Without -y, this line must refuse to replace an existing out.dat.
    const std::vector<std::string> track{"track", "in.mkv", "out.dat", "--key", "0:4,4,8,8"};
    const auto tracking = [&](std::vector<std::string> more) {
        std::vector<std::string> args = track;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Each pair runs once without and once with -y or --overwrite: the first exits 1 and keeps the
    // file, the second exits 0 and replaces it.
    run_output_cases({
        {"track onto a table",
         with_table,
         track,
         1,
         "vlptv: cannot write out.dat: it exists (-y or --overwrite replaces it)",
         {"out.dat"}},
        {"track onto a table with -y",
         with_table,
         tracking({"-y"}),
         0,
         "wrote out.dat",
         {},
         {"out.dat"}},
        {"track onto a review",
         with_sheet,
         tracking({"--review", "sheet.png"}),
         1,
         "vlptv: cannot write sheet.png: it exists (-y or --overwrite replaces it)",
         {"sheet.png"}},
        {"track onto a review with --overwrite",
         with_sheet,
         tracking({"--review", "sheet.png", "--overwrite"}),
         0,
         "wrote out.dat",
         {},
         {"sheet.png"}},
        {"build onto a table",
         with_csv,
         {"build", "t.csv", "t.dat"},
         1,
         "vlptv: cannot write t.dat: it exists (-y or --overwrite replaces it)",
         {"t.dat"}},
        {"build onto a table with -y",
         with_csv,
         {"build", "-y", "t.csv", "t.dat"},
         0,
         "wrote t.dat",
         {},
         {"t.dat"}},
    });
}

// -y replaces an output, never a file the command reads (by name, through a link or another
// hard link), nor one the user could not write, as ffmpeg would refuse it.
TEST(ExistingOutputs, YNeverReplacesWhatIsReadNorWhatTheUserCannotWrite)
{
    const std::string header = std::string(tools::csv_header) + "\n";
    const auto clip = clip_and_regions;
    run_output_cases({
        {"the region file named as the output",
         [=](const fs::path& d) {
             // The region file's bytes under a video name, passed as both --regions and the
             // output.
             clip(d);
             fs::copy_file(d / "r.dat", d / "t1.mp4");
         },
         {"render", "--regions", "t1.mp4", "-y", "in.mkv", "t1.mp4"},
         1,
         "vlptv: cannot write t1.mp4: it is the region file",
         {"t1.mp4"}},
        {"the region file through a link",
         [=](const fs::path& d) {
             clip(d);
             // out.mkv is a symbolic link to r.dat; keeping r.dat checks that the link's target is
             // untouched.
             fs::create_symlink("r.dat", d / "out.mkv");
         },
         {"render", "--regions", "r.dat", "-y", "in.mkv", "out.mkv"},
         1,
         "vlptv: cannot write out.mkv: it is the region file",
         {"r.dat"}},
        {"the region file through a hard link",
         [=](const fs::path& d) {
             clip(d);
             // With a hard link the two names are one file, which the tool must recognise without
             // comparing names.
             fs::create_hard_link(d / "r.dat", d / "out.mkv");
         },
         {"render", "--regions", "r.dat", "-y", "in.mkv", "out.mkv"},
         1,
         "vlptv: cannot write out.mkv: it is the region file",
         {"r.dat"}},
        {"the input through a hard link",
         [=](const fs::path& d) {
             clip(d);
             fs::create_hard_link(d / "in.mkv", d / "out.mkv");
         },
         {"render", "--regions", "r.dat", "-y", "in.mkv", "out.mkv"},
         1,
         "vlptv: cannot write out.mkv: it is the input video",
         {"in.mkv"}},
        {"track's base table as its output",
         [=](const fs::path& d) {
             clip(d);
             // A zero table that track reads through --regions and is also asked to write.
             put(d / "base.dat", std::string(REGION_FILE_BYTES, 0));
         },
         {"track", "in.mkv", "base.dat", "--key", "0:4,4,8,8", "--regions", "base.dat", "-y"},
         1,
         "vlptv: cannot write base.dat: it is the region file",
         {"base.dat"}},
        {"track's keyframe file as its output",
         [=](const fs::path& d) { clip(d); },
         {"track", "in.mkv", "r.dat", "--keys-from", "r.dat", "-y"},
         1,
         "vlptv: cannot write r.dat: it is the keyframe file",
         {"r.dat"}},
        {"build's CSV as its output",
         [=](const fs::path& d) { put(d / "t.csv", header + "0,5,1,1,1,1,1,1,1\n"); },
         {"build", "-y", "t.csv", "t.csv"},
         1,
         "vlptv: cannot write t.csv: it is the CSV file",
         {"t.csv"}},
        {"a read-only file of another user",
         [=](const fs::path& d) {
             clip(d);
             read_only(d / "out.mkv", "not the user's to replace");
         },
         {"render", "--regions", "r.dat", "-y", "in.mkv", "out.mkv"},
         1,
         "vlptv: cannot write out.mkv: Permission denied (-y replaces only a file you may write)",
         {"out.mkv"},
         {},
         true},
        {"a read-only table of another user, by track",
         [=](const fs::path& d) {
             clip(d);
             read_only(d / "out.dat", hand_fixed);
         },
         {"track", "in.mkv", "out.dat", "--key", "0:4,4,8,8", "-y"},
         1,
         "vlptv: cannot write out.dat: Permission denied",
         {"out.dat"},
         {},
         true},
        {"a file of a read-only set",
         [=](const fs::path& d) {
             clip(d);
             // m0001.png is writable by everyone and m0002.png is read-only. The pattern m%04d.png
             // names both, and m0001.png must stay unchanged, so the check happens before anything
             // is written.
             put(d / "m0001.png", "the user's");
             fs::permissions(d / "m0001.png",
                             fs::perms::owner_write | fs::perms::group_write |
                                 fs::perms::others_write,
                             fs::perm_options::add);
             read_only(d / "m0002.png", "not the user's to replace");
         },
         {"render", "--regions", "r.dat", "-y", "in.mkv", "m%04d.png"},
         1,
         "vlptv: cannot write m%04d.png: m0002.png: Permission denied",
         {"m0001.png", "m0002.png"},
         {},
         true},
        {"a folder the user cannot write",
         [=](const fs::path& d) {
             clip(d);
             fs::create_directory(d / "ro");
             // Mode 0755 owned by root leaves the other user unable to create files in ro.
             fs::permissions(d / "ro", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
             // When not root, the owner's write bit is removed too, so the running user cannot
             // write there either.
             if (geteuid() != 0) {
                 fs::permissions(d / "ro", fs::perms::owner_write, fs::perm_options::remove);
             }
         },
         {"render", "--regions", "r.dat", "-y", "in.mkv", "ro/out.mkv"},
         1,
         "vlptv: cannot write ro/out.mkv: folder ro: Permission denied",
         {},
         {},
         true},
    });
}

// vlptv --help lists every command; each command's --help gives its synopsis and every option
// it declares; the README's synopsis is the one the declarations give.
TEST(Usage, HelpAndReadmeAgreeWithTheDeclarations)
{
    test::TempDir dir;
    const Outcome all = vlptv(dir.path(), {"--help"});
    EXPECT_EQ(all.status, 0);
    for (const tools::cli::Command* c : tools::cli::commands()) {
        SCOPED_TRACE(c->name);
        // Each command must appear in the top-level help on its own line as "  vlptv NAME".
        EXPECT_NE(all.out.find("\n  vlptv " + c->name), std::string::npos) << all.out;
        // Both "NAME --help" and "help NAME" must print the same kind of usage.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{c->name, "--help"}, {"help", c->name}}) {
            const Outcome help = vlptv(dir.path(), args);
            EXPECT_EQ(help.status, 0);
            // rfind at position 0 tests that the help starts with the usage line.
            EXPECT_EQ(help.out.rfind("usage: vlptv " + c->name, 0), 0u) << help.out;
            for (const tools::cli::Option& o : c->options) {
                // Each option appears on its own line, as "alias, name" or the name alone.
                EXPECT_NE(help.out.find("\n  " + (o.alias.empty() ? "" : o.alias + ", ") + o.name),
                          std::string::npos)
                    << help.out;
            }
        }
    }
    const std::string readme = slurp(fs::path(VLPTV_SOURCE_DIR) / "README.md");
    // The README must hold the generated synopsis as a whole fenced block, byte for byte.
    const std::string block = "```\n" + tools::cli::synopsis(tools::cli::commands()) + "```\n";
    EXPECT_NE(readme.find(block), std::string::npos) << "README.md's synopsis should read:\n"
                                                     << block;
}

// A region file of the wrong size: render warns, imports it as the host would, and renders.
TEST(BadInput, ShortRegionFileIsWarnedAboutAndImported)
{
    test::TempDir dir;
    // 8x8 4:4:4 frames: 64 luma bytes of 0xa0, then 128 chroma bytes of 0x80.
    std::string y4m = "YUV4MPEG2 W8 H8 F25:1 C444\n";
    for (int f = 0; f < 2; f++) {
        y4m += "FRAME\n" + std::string(64, '\xa0') + std::string(128, '\x80');
    }
    put(dir / "in.y4m", y4m);
    // Only the first 16 bytes of an encoded one-entry table are written, short of the full size
    // the warning names.
    put(dir / "r.dat",
        tools::encode_table({test::region(0, 0, 4, 4, 4, 1, on | REGION_BLACK)}).substr(0, 16));
    const Outcome run = vlptv(dir.path(), {"render", "--regions", "r.dat", "in.y4m", "out.y4m"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("vlptv: warning: r.dat is 16 bytes, not 160000"), std::string::npos)
        << run.err;
    const std::string out = slurp(dir / "out.y4m");
    // first is the offset of frame 0's first luma byte.
    const size_t first = out.find("FRAME\n") + 6;
    // Pixel 0, 0 lies in entry 0's 4x4 black box, so its luma becomes 16, video-range black.
    EXPECT_EQ(out[first], 16) << "entry 0 from the short file masks frame 0";
    // Pixel 7, 0 lies outside the box and keeps its 0xa0.
    EXPECT_EQ(out[first + 7], static_cast<char>(0xa0));
}

// The demo writes its four files; the recorded region follows the ball with each quarter's
// effects, and the saved video has every frame.
TEST(Demo, WritesTheRegionFileVideoAndContactSheet)
{
    test::TempDir dir;
    const Outcome run = vlptv(dir.path(), {"demo", "--out", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each file's path under out must be reported on standard output.
    for (const char* name : {"VLPT-V.dat", "clip.mp4", "masked.mp4", "preview.png"}) {
        EXPECT_NE(run.out.find((fs::path("out") / name).string()), std::string::npos) << run.out;
    }
    // The folder must hold these four files and nothing else.
    EXPECT_EQ(listing(dir / "out"),
              (std::vector<std::string>{"VLPT-V.dat", "clip.mp4", "masked.mp4", "preview.png"}));

    const Table table = tools::decode_table(slurp(dir / "out" / "VLPT-V.dat"));
    using tools::DemoClip;
    for (int f = 0; f < DemoClip::frames; f++) {
        const REGION& e = table[f];
        const int bx = DemoClip::ball_x(f), by = DemoClip::ball_y(f), r = DemoClip::ball_radius;
        // The ball's extent must fit in the rectangle; the right and bottom ends are exclusive, so
        // the ball's last pixel must lie before them.
        EXPECT_TRUE(e.x <= bx - r && bx + r < e.x + e.width && e.y <= by - r &&
                    by + r < e.y + e.height)
            << "frame " << f << ": the ball at " << bx << ", " << by << " is not inside";
        EXPECT_EQ(e.flags, tools::demo_effects(f)) << "frame " << f;
    }
    // -count_frames decodes the whole stream, and csv=p=0 prints only the count, so the output is
    // exactly "120\n".
    EXPECT_EQ(test::run_program({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                 "stream=nb_read_frames", "-of", "csv=p=0",
                                 "file:" + (dir / "out" / "masked.mp4").string()}),
              "120\n");
    // The contact sheet's width and height, printed as "width,height".
    EXPECT_EQ(
        test::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                           "csv=p=0", "file:" + (dir / "out" / "preview.png").string()}),
        "976,980\n");
}
