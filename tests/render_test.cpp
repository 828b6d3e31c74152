// vlptv render on the kinds of video people bring: fixtures that ffmpeg makes from its lavfi
// sources, rendered by the tool and checked with ffprobe and ffmpeg's own decoding.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/display.h>
}

#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"
#include "tests/tool_run.h"
#include "tools/video/av.h"
#include "tests/support/process.h"
#include "tools/tables/text.h"
#include "tools/common/output_file.h"
#include "tools/common/temporary_names.h"

namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::put;
using test::slurp;
using test::vlptv;

// Flag that turns an entry on; regions() and the table cases below OR it with an effect flag,
// because an entry built without it is left disabled.
const uint32_t on = REGION_ENABLE;

// Runs ffmpeg quietly, with -y so a rerun into an existing name replaces it instead of stopping at
// a prompt. An argument that begins with '@' names a file in dir: "@in.mkv" becomes
// "file:<dir>/in.mkv". The "file:" prefix makes ffmpeg read the rest as a plain path, so a name
// with a colon or a percent pattern is not taken for a protocol.
void ffmpeg(const fs::path& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
    for (std::string& a : args) {
        // rfind from position 0 is a starts-with test. Arguments such as filter strings and codec
        // names pass through unchanged.
        if (a.rfind("@", 0) == 0) { // a file in dir
            a = "file:" + (dir / a.substr(1)).string();
        }
    }
    test::run_program(args);
}

// ffprobe's value of one entry ("stream=width") of the streams selected ("v:0").
std::string probe(const fs::path& file, const std::string& select, const std::string& entry)
{
    // "default=nw=1:nk=1" prints bare values, one per line, with no section wrappers or keys.
    // Asking for "stream=width,height" therefore gives "64\n48\n".
    std::string text =
        test::run_program({"ffprobe", "-v", "error", "-select_streams", select, "-show_entries",
                           entry, "-of", "default=nw=1:nk=1", "file:" + file.string()});
    // Trailing newlines are stripped, so one value compares as "yuv420p" and several stay joined
    // by single inner newlines.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// -count_frames makes ffprobe decode the whole stream, so nb_read_frames counts the pictures that
// actually decode rather than what the container claims; "csv=p=0" leaves only the number for
// stoi. This also works on an image-set pattern such as m%04d.png.
int frame_count(const fs::path& file)
{
    return std::stoi(test::run_program({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                        "-count_frames", "-show_entries", "stream=nb_read_frames",
                                        "-of", "csv=p=0", "file:" + file.string()}));
}

// The format-level duration in seconds covers the whole file, not only the video stream selected.
double duration(const fs::path& file) { return std::stod(probe(file, "v:0", "format=duration")); }

// The first video stream decoded as raw pictures in pix_fmt, through an optional filter.
std::string raw(const fs::path& file, const std::string& pix_fmt, const std::string& filter = "")
{
    // Decodes the first video stream and writes every picture as headerless raw bytes to standard
    // output, which run_program returns.
    std::vector<std::string> args{"ffmpeg", "-v",   "error", "-i", "file:" + file.string(),
                                  "-map",   "0:v:0"};
    // A filter such as "fps=30" lets ffmpeg decide which pictures fill each time slot. Without
    // one, passthrough writes each decoded picture once, with nothing duplicated or dropped, which
    // matches numbering by decoded order.
    if (!filter.empty()) {
        args.insert(args.end(), {"-vf", filter});
    } else {
        args.insert(args.end(), {"-fps_mode", "passthrough"});
    }
    // Frames follow one another with no header, so frame f starts at f times the frame size. For
    // 64x48 yuv420p that is 64*48*3/2 = 4608 bytes.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
    return test::run_program(args);
}

// Counts the bytes of 8-bit 4:2:0 pictures (w x h) that differ between a and b outside the
// box (and the chroma blocks it touches) of the frames listed in masked.
struct Box {
    // A frame index and a rectangle in pixels, half-open: x <= px < x + w and y <= py < y + h.
    int frame, x, y, w, h;
};
// Expects each frame as a full luma plane followed by two quarter-size chroma planes, which holds
// for even w and h. For 64x48: luma 3072, each chroma plane 768, frame 4608. bytes_per_sample is 2
// for 10-bit little-endian input. Each sample is compared as one unit, and its index is mapped
// back to the luma pixel it covers.
int differences_outside(const std::string& a, const std::string& b, int w, int h,
                        const std::vector<Box>& masked, int bytes_per_sample = 1)
{
    const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
    const size_t frame = (luma + 2 * chroma) * bytes_per_sample;
    // A size mismatch is reported, but comparison still runs over the frames both strings hold in
    // full or in part.
    EXPECT_EQ(a.size(), b.size());
    int differ = 0;
    // f counts whole frames as long as frame f starts inside both strings.
    for (size_t f = 0; f * frame < std::min(a.size(), b.size()); f++) {
        // Whether pixel (x, y) of frame f lies in any box listed for that frame.
        auto inside = [&](int x, int y) {
            for (const Box& m : masked) {
                if (m.frame == static_cast<int>(f) && x >= m.x && x < m.x + m.w && y >= m.y &&
                    y < m.y + m.h) {
                    return true;
                }
            }
            return false;
        };
        // i indexes samples within the frame, across luma then both chroma planes.
        for (size_t i = 0; i < luma + 2 * chroma; i++) {
            int x, y;
            if (i < luma) {
                x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            } else {
                // The modulo by chroma maps U and V alike to a position within one chroma plane,
                // then to the top-left luma pixel of its 2x2 block. For w = 64, c = 40 gives x =
                // (40 % 32) * 2 = 16 and y = (40 / 32) * 2 = 2.
                const size_t c = (i - luma) % chroma;
                x = static_cast<int>(c % (w / 2)) * 2, y = static_cast<int>(c / (w / 2)) * 2;
            }
            // A chroma sample counts as touched when any of its four luma pixels is boxed, because
            // a mask edge on an odd coordinate still changes the chroma that pixel shares with its
            // neighbours.
            const bool touched = i < luma ? inside(x, y)
                                          : inside(x, y) || inside(x + 1, y) || inside(x, y + 1) ||
                                                inside(x + 1, y + 1);
            // Compares only this sample's bytes; std::string::compare returns 0 when they are
            // equal.
            if (!touched && a.compare(f * frame + i * bytes_per_sample, bytes_per_sample, b,
                                      f * frame + i * bytes_per_sample, bytes_per_sample) != 0) {
                differ++;
            }
        }
    }
    return differ;
}

// Writes r.dat in dir as a full-size table, indexed by frame. Each box becomes the entry of its
// frame, with the same two numbers 4 and 1 and the given effects (black by default). A later box
// for the same frame replaces an earlier one.
void regions(const fs::path& dir, const std::vector<Box>& boxes, uint32_t effects = REGION_BLACK)
{
    // Frames that no box names keep the value-initialised REGION{}.
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    for (const Box& b : boxes) {
        table[b.frame] = test::region(b.x, b.y, b.w, b.h, 4, 1, on | effects);
    }
    put(dir / "r.dat", tools::encode_table(table));
}

// Copies a file's streams into another with a display rotation on its first video stream.
void with_rotation(const fs::path& from, const fs::path& to, double degrees)
{
    // Remuxes from one file to another without decoding: stream parameters and packets are copied
    // as they stand, and stream 0 gains a display matrix for the given angle. Any failing step
    // stops the test through its ASSERT.
    tools::InputPtr in = tools::open_input(from.string());
    AVFormatContext* out = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, nullptr, to.c_str()), 0);
    for (unsigned i = 0; i < in->nb_streams; i++) {
        AVStream* st = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar);
        // A zero codec tag lets the output muxer choose its own tag for the codec instead of
        // carrying the input container's, which the output container may refuse.
        st->codecpar->codec_tag = 0;
        st->time_base = in->streams[i]->time_base;
        if (i == 0) {
            // The display matrix is nine 32-bit values, a 3x3 matrix; av_display_rotation_set
            // fills it for the angle in degrees.
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            av_display_rotation_set(matrix, degrees);
        }
    }
    // The output's I/O must be open before the header is written. The muxer may change stream time
    // bases while writing the header, which is why packets are rescaled to out's time base
    // afterwards.
    ASSERT_GE(avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(out, nullptr), 0);
    tools::PacketPtr p = tools::new_packet();
    // av_interleaved_write_frame takes the packet's reference and leaves the packet blank, so p
    // can be reused for the next read without an unref.
    while (av_read_frame(in.get(), p.get()) >= 0) {
        av_packet_rescale_ts(p.get(), in->streams[p->stream_index]->time_base,
                             out->streams[p->stream_index]->time_base);
        ASSERT_GE(av_interleaved_write_frame(out, p.get()), 0);
    }
    // The trailer finalises the index; for mp4 and mov this is where the moov box is written.
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
}

// The display rotation of the first video stream in degrees, 0 without one.
int rotation_of(const fs::path& file)
{
    // Opens the file, takes the stream ffmpeg ranks best among the video streams, and reads its
    // display matrix side data if there is any.
    tools::InputPtr in = tools::open_input(file.string());
    const AVStream* st =
        in->streams[av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)];
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    // av_display_rotation_get returns a double from the matrix's fixed-point values, so it is
    // rounded to whole degrees. A file without a matrix gives 0.
    return matrix ? static_cast<int>(std::lround(
                        av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix))))
                  : 0;
}

// A 64 x 48 clip at 30 frames per second of 60 frames with every fifth frame (3, 8, ...)
// dropped, its timestamps kept: 48 pictures over 2 s.
void dropped_frames(const fs::path& dir)
{
    // The select expression keeps frame n unless (n + 2) is divisible by 5, which drops n = 3, 8,
    // 13, ... and leaves 48 of 60 frames. Commas are escaped so the filtergraph parser does not
    // split the expression. Passthrough keeps the survivors' own timestamps, so the 12 gaps stay
    // in time.
    ffmpeg(dir, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-vf",
                 "select='not(eq(mod(n+2\\,5)\\,0))'", "-fps_mode", "passthrough", "-c:v", "ffv1",
                 "@in.mkv"});
}

} // namespace

// Frame n is the picture on screen at n / 30 s: the output has all 60 frames, repeats the
// picture before each dropped one, lasts as long, and masks the frame the table names.
TEST(RenderVideos, DroppedFramesNumberedByTime)
{
    test::TempDir dir;
    dropped_frames(dir.path());
    // One black 16x16 box at the top-left of frame 13, which is one of the dropped time slots (13
    // = 3 + 2 * 5).
    regions(dir.path(), {{13, 0, 0, 16, 16}});
    const Outcome run =
        vlptv(dir.path(), {"render", "--regions", "r.dat", "--lossless", "in.mkv", "out.mkv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Numbered by time, the 12 empty slots count as frames, so 48 pictures become 60 frames.
    EXPECT_NE(run.out.find("rendering 60 frames of 64x48, numbered by time"), std::string::npos)
        << run.out;
    EXPECT_EQ(frame_count(dir / "out.mkv"), 60);
    // 0.05 s is about one and a half frames at 30 fps.
    EXPECT_NEAR(duration(dir / "out.mkv"), duration(dir / "in.mkv"), 0.05);
    // ffmpeg's own constant-rate numbering of the input is the reference.
    const std::string in = raw(dir / "in.mkv", "yuv420p", "fps=30");
    // ffmpeg's fps=30 fills each gap with the picture before it, so both strings are numbered by
    // time slot and can be compared frame by frame.
    const std::string out = raw(dir / "out.mkv", "yuv420p", "fps=30");
    EXPECT_EQ(differences_outside(in, out, 64, 48, {{13, 0, 0, 16, 16}}), 0);
    // Bytes in one 64x48 yuv420p frame: 3072 luma + 2 * 768 chroma.
    const size_t frame = 64 * 48 * 3 / 2;
    // Row 5, column 5 of frame 13's luma lies inside the box; 16 is black in limited-range luma.
    EXPECT_EQ(out[13 * frame + 64 * 5 + 5], 16) << "frame 13 is masked";
    // Slot 13 has no picture of its own in the input, so ffmpeg repeats frame 12's there; equal
    // luma planes show that the mask fell on a repeated picture.
    EXPECT_EQ(in.compare(12 * frame, 64 * 48, in, 13 * frame, 64 * 48), 0)
        << "frame 13 is the picture of frame 12 again";
}

// As decoded: 48 frames, the n-th picture masked for entry n, each with its own timestamp.
TEST(RenderVideos, DroppedFramesNumberedAsDecoded)
{
    test::TempDir dir;
    dropped_frames(dir.path());
    // Numbered as decoded, entry 13 masks the 14th picture that decodes, not the picture shown at
    // 13/30 s.
    regions(dir.path(), {{13, 0, 0, 16, 16}});
    const Outcome run = vlptv(dir.path(), {"render", "--regions", "r.dat", "--lossless",
                                           "--numbering", "decoded", "in.mkv", "out.mkv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 60 frames less the 12 dropped ones.
    EXPECT_NE(run.out.find("rendering 48 frames"), std::string::npos) << run.out;
    EXPECT_EQ(frame_count(dir / "out.mkv"), 48);
    EXPECT_NEAR(duration(dir / "out.mkv"), duration(dir / "in.mkv"), 0.05);
    // Without a filter raw() passes every decoded picture once, in order, which is the numbering
    // the table follows here.
    const std::string in = raw(dir / "in.mkv", "yuv420p");
    const std::string out = raw(dir / "out.mkv", "yuv420p");
    EXPECT_EQ(differences_outside(in, out, 64, 48, {{13, 0, 0, 16, 16}}), 0);
    // The 8-bit 4:2:0 input format reaches the output unchanged.
    EXPECT_EQ(probe(dir / "out.mkv", "v:0", "stream=pix_fmt"), "yuv420p");
}

// What the input carries besides its pictures, and the bad requests, one table.
TEST(RenderVideos, KeepsWhatTheInputCarries)
{
    // make builds the input in the case's directory; args follow "render --regions r.dat"; check
    // inspects the result; status is the exit code expected.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> args;
        std::function<void(const fs::path&, const Outcome&)> check;
        int status = 0;
    };
    // The three arguments that open a lavfi source as one ffmpeg input.
    auto lavfi = [](std::string source) {
        return std::vector<std::string>{"-f", "lavfi", "-i", source};
    };
    // Flattens the argument groups into one vector, in order.
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    // Video, two seconds of audio and a subtitle in mkv; extra options before the file name.
    auto with_audio_and_subtitles = [&](std::vector<std::string> extra) {
        // Returns a maker that copies extra, because the maker is called after this lambda has
        // returned. It captures lavfi and join by reference, and those live until the test ends.
        return [&, extra](const fs::path& d) {
            // One subtitle cue, shown from 0 to 1 s.
            put(d / "s.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
            // -t 2 ends the endless testsrc2 at two seconds. The three -map options keep the
            // video, the sine audio and the subtitle, and extra comes just before the output name
            // so options like -metadata apply to that file.
            ffmpeg(d, join({lavfi("testsrc2=size=64x48:rate=25"),
                            lavfi("sine=duration=2"),
                            {"-i", "@s.srt", "-t", "2", "-c:v", "ffv1", "-c:a", "pcm_s16le", "-c:s",
                             "srt", "-map", "0", "-map", "1", "-map", "2"},
                            extra,
                            {"@in.mkv"}}));
        };
    };
    // A small video stream first and, flagged default, a larger one.
    auto two_video_streams = [&](const fs::path& d) {
        // Stream 0 is 32x24 with no disposition; stream 1 is 64x48 and flagged default. 0.4 s at
        // 25 fps is 10 frames each.
        ffmpeg(d, join({lavfi("testsrc2=size=32x24:rate=25"),
                        lavfi("testsrc2=size=64x48:rate=25"),
                        {"-t", "0.4", "-map", "0", "-map", "1", "-c:v", "ffv1", "-disposition:v:0",
                         "0", "-disposition:v:1", "default", "@in.mkv"}}));
    };
    // Each case below gets a fresh directory and the same two black boxes, on frames 0 and 1.
    const std::vector<Case> cases{
        {"display rotation kept, pictures as stored",
         [&](const fs::path& d) {
             // An upright H.264 mp4 is made first; with_rotation then writes in.mp4 with a
             // 90-degree display matrix.
             ffmpeg(d, join({lavfi("testsrc2=size=64x48:rate=25"),
                             {"-frames:v", "10", "-c:v", "libx264", "@upright.mp4"}}));
             with_rotation(d / "upright.mp4", d / "in.mp4", 90);
         },
         {"in.mp4", "out.mp4"},
         [](const fs::path& d, const Outcome&) {
             // mp4 stores the matrix, so the stored pictures stay 64x48 and are masked as stored.
             EXPECT_EQ(probe(d / "out.mp4", "v:0", "stream=width,height"), "64\n48");
             // Checks the fixture: without a real rotation, the next comparison would pass on two
             // zeros.
             EXPECT_NE(rotation_of(d / "in.mp4"), 0);
             EXPECT_EQ(rotation_of(d / "out.mp4"), rotation_of(d / "in.mp4"));
         }},
        {"sample aspect ratio and BT.709 tags kept, 4:2:0 for mp4",
         [&](const fs::path& d) {
             // setsar stores a 32:27 sample aspect ratio; format=yuv444p gives a 4:4:4 input, so
             // the mp4 output's 4:2:0 is a conversion the tool makes.
             ffmpeg(d, join({lavfi("testsrc2=size=72x48:rate=25"),
                             {"-frames:v", "5", "-vf", "setsar=32/27,format=yuv444p", "-colorspace",
                              "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                              "-color_range", "tv", "-c:v", "ffv1", "@in.mkv"}}));
         },
         {"in.mkv", "out.m4v"},
         [](const fs::path& d, const Outcome&) {
             // ffprobe prints entries in its own order, not the order asked, so color_range's "tv"
             // comes third.
             EXPECT_EQ(probe(d / "out.m4v", "v:0",
                             "stream=sample_aspect_ratio,pix_fmt,color_space,color_transfer,"
                             "color_primaries,color_range"),
                       "32:27\nyuv420p\ntv\nbt709\nbt709\nbt709");
         }},
        {"BT.709 pixels kept exactly outside the mask (lossless)",
         [&](const fs::path& d) {
             // Tagged BT.709, limited range: the check shows such pixels pass through unchanged.
             ffmpeg(d, join({lavfi("testsrc2=size=64x48:rate=25"),
                             {"-frames:v", "4", "-vf", "format=yuv420p", "-colorspace", "bt709",
                              "-color_range", "tv", "-c:v", "ffv1", "@in.mkv"}}));
         },
         {"--lossless", "in.mkv", "out.mkv"},
         [](const fs::path& d, const Outcome&) {
             // With --lossless, every sample outside the two boxes and their chroma must match
             // byte for byte.
             EXPECT_EQ(differences_outside(raw(d / "in.mkv", "yuv420p"),
                                           raw(d / "out.mkv", "yuv420p"), 64, 48,
                                           {{0, 8, 8, 16, 16}, {1, 8, 8, 16, 16}}),
                       0);
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream=color_space"), "bt709");
         }},
        {"10-bit Y4M processed and kept at 10 bits",
         [&](const fs::path& d) {
             // -strict -1 lets ffmpeg write a 10-bit format into Y4M, which it otherwise rejects
             // as not an official Y4M pixel format.
             ffmpeg(d, join({lavfi("testsrc2=size=64x48:rate=25"),
                             {"-frames:v", "3", "-pix_fmt", "yuv420p10le", "-strict", "-1",
                              "@in.y4m"}}));
         },
         {"--lossless", "in.y4m", "out.mkv"},
         [](const fs::path& d, const Outcome&) {
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream=pix_fmt"), "yuv420p10le");
             // Two bytes per sample for yuv420p10le.
             EXPECT_EQ(differences_outside(raw(d / "in.y4m", "yuv420p10le"),
                                           raw(d / "out.mkv", "yuv420p10le"), 64, 48,
                                           {{0, 8, 8, 16, 16}, {1, 8, 8, 16, 16}}, 2),
                       0);
         }},
        {"audio and subtitles copied into mkv",
         with_audio_and_subtitles({"-metadata", "title=kept"}),
         {"in.mkv", "out.mkv"},
         [](const fs::path& d, const Outcome&) {
             // Copied into mkv unchanged: pcm audio stays pcm_s16le, and SRT subtitles report the
             // codec name subrip.
             EXPECT_EQ(probe(d / "out.mkv", "a", "stream=codec_name"), "pcm_s16le");
             EXPECT_EQ(probe(d / "out.mkv", "s", "stream=codec_name"), "subrip");
             // A format tag is container-level, so it is printed whichever stream is selected.
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "format_tags=title"), "kept");
             // The output lasts about as long as the two seconds of audio.
             EXPECT_NEAR(std::stod(probe(d / "out.mkv", "a", "format=duration")), 2.0, 0.1);
         }},
        {"audio re-encoded and subtitles left out for mp4, with notes",
         with_audio_and_subtitles({}),
         {"in.mkv", "out.mp4"},
         [](const fs::path& d, const Outcome& run) {
             // For mp4 the expected audio is aac and there is no subtitle stream, so the probe for
             // "s" prints nothing.
             EXPECT_EQ(probe(d / "out.mp4", "a", "stream=codec_name"), "aac");
             EXPECT_EQ(probe(d / "out.mp4", "s", "stream=codec_name"), "");
             EXPECT_NE(run.err.find("note: audio stream 1 (pcm_s16le) is re-encoded as aac"),
                       std::string::npos);
             EXPECT_NE(run.err.find("note: subtitle stream 2 (subrip) is left out"),
                       std::string::npos);
         }},
        {"the larger of two video streams, named",
         two_video_streams,
         {"in.mkv", "out.mkv"},
         [](const fs::path& d, const Outcome& run) {
             // The tool picks stream 1, the larger and default-flagged one, and names it in a note
             // as stream 1 of 2.
             EXPECT_NE(run.err.find("note: using video stream 1 (64x48) of 2"), std::string::npos)
                 << run.err;
             // The chosen stream comes first in the output, with the other video stream carried
             // after it.
             EXPECT_EQ(probe(d / "out.mkv", "v", "stream=width"), "64\n32");
         }},
        {"--stream chooses another video stream",
         two_video_streams,
         {"--stream", "0", "in.mkv", "out.mkv"},
         [](const fs::path& d, const Outcome& run) {
             // An explicit --stream choice is not announced.
             EXPECT_EQ(run.err.find("note: using video stream"), std::string::npos) << run.err;
             EXPECT_EQ(probe(d / "out.mkv", "v", "stream=width"), "32\n64");
         }},
        {"odd frame size kept in mp4",
         [&](const fs::path& d) {
             // testsrc, not testsrc2, at 33x25; in yuv444p, odd sizes need no chroma subsampling.
             ffmpeg(d,
                    join({lavfi("testsrc=size=33x25:rate=25"),
                          {"-frames:v", "5", "-pix_fmt", "yuv444p", "-c:v", "ffv1", "@in.mkv"}}));
         },
         {"in.mkv", "out.mp4"},
         [](const fs::path& d, const Outcome& run) {
             // The odd size is kept in mp4, with a note about it.
             EXPECT_EQ(probe(d / "out.mp4", "v:0", "stream=width,height"), "33\n25");
             EXPECT_NE(run.err.find("note: the frame size 33x25 is odd"), std::string::npos);
         }},
        {"a damaged stretch rendered with a warning",
         [&](const fs::path& d) {
             // A keyframe every 10 frames lets decoding recover soon after the damaged stretch;
             // mpegts lets the demuxer resynchronise in the middle of the file.
             ffmpeg(d, join({lavfi("testsrc2=size=64x48:rate=25"),
                             {"-frames:v", "100", "-c:v", "libx264", "-g", "10", "-f", "mpegts",
                              "@in.ts"}}));
             std::string bytes = slurp(d / "in.ts");
             // Overwrites 4000 bytes starting 40% into the file with a pattern from the index, so
             // each run damages the same bytes in the same way.
             for (size_t i = bytes.size() * 2 / 5; i < bytes.size() * 2 / 5 + 4000; i++) {
                 bytes[i] = static_cast<char>(i * 7);
             }
             put(d / "in.ts", bytes);
         },
         {"in.ts", "out.mkv"},
         [](const fs::path& d, const Outcome& run) {
             // The frames that show no picture of their own, by ffmpeg's decoding, and the
             // damaged picture among them: one run, named exactly.
             const std::string times = test::run_program(
                 {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "frame=pts_time", "-of", "csv=p=0", "file:" + (d / "in.ts").string()});
             // mpegts timestamps do not start at 0, so the stream's start time is subtracted
             // before converting times to frame slots.
             const double start = std::stod(probe(d / "in.ts", "v:0", "stream=start_time"));
             std::vector<bool> shown(100, false);
             std::istringstream lines(times);
             for (std::string line; std::getline(lines, line);) {
                 if (line.empty()) {
                     continue;
                 }
                 // (time - start) * 25, rounded, is the frame slot. at() throws on a slot outside
                 // 0..99 instead of writing past the vector.
                 shown.at(std::lround((std::stod(line) - start) * 25)) = true;
             }
             // The first slot without a picture; the reverse search finds the last one.
             const auto first_gap = std::find(shown.begin(), shown.end(), false);
             const auto last_gap = std::find(shown.rbegin(), shown.rend(), false);
             ASSERT_NE(first_gap, shown.end());
             // shown.rend() - last_gap - 1 turns the reverse iterator into a forward index; if the
             // last gap is found 43 steps before rend, the index is 42. The run is named like
             // "30-42".
             const std::string named = std::to_string(first_gap - shown.begin()) + "-" +
                                       std::to_string(shown.rend() - last_gap - 1);
             EXPECT_NE(run.err.find("warning: in.ts: damaged video at frames " + named + " ("),
                       std::string::npos)
                 << named << "\n"
                 << run.err;
             // "), " would only appear if the warning listed another run after a parenthesised
             // one.
             EXPECT_EQ(run.err.find("), "), std::string::npos) << "one run only: " << run.err;
             // One frame either way is allowed in the count.
             EXPECT_NEAR(frame_count(d / "out.mkv"), 100, 1);
         }},
        {"an image sequence with alpha, the alpha kept",
         [&](const fs::path& d) {
             // geq sets alpha to X*8, rising from 0 at x = 0 to 248 at x = 31, so every pixel of a
             // row has a different alpha. Three PNGs are written as f01.png to f03.png.
             ffmpeg(d, join({lavfi("testsrc2=size=32x24:rate=10"),
                             {"-frames:v", "3", "-vf",
                              "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                              "b='b(X,Y)':a='X*8'",
                              "@f%02d.png"}}));
         },
         {"--lossless", "f%02d.png", "out.mkv"},
         [](const fs::path& d, const Outcome& run) {
             EXPECT_NE(run.out.find("rendering 3 frames of 32x24"), std::string::npos) << run.out;
             // In rgba every fourth byte, starting at index 3, is alpha; the loop checks only
             // those bytes, since the masked boxes change colour.
             const std::string in = raw(d / "f%02d.png", "rgba"), out = raw(d / "out.mkv", "rgba");
             ASSERT_EQ(in.size(), out.size());
             for (size_t i = 3; i < in.size(); i += 4) {
                 ASSERT_EQ(in[i], out[i]) << "alpha of pixel " << i / 4;
             }
         }},
        {"interlaced video encoded interlaced",
         [&](const fs::path& d) {
             // +ildct+ilme encode the frames interlaced, and -top 1 marks top field first, which
             // ffprobe reports as "tt".
             ffmpeg(d, join({lavfi("testsrc2=size=64x48:rate=25"),
                             {"-frames:v", "6", "-c:v", "libx264", "-flags", "+ildct+ilme", "-top",
                              "1", "@in.mkv"}}));
         },
         {"in.mkv", "out.mkv"},
         [](const fs::path& d, const Outcome&) {
             // Checks the fixture: the input is marked interlaced before the output is compared
             // with it.
             EXPECT_EQ(probe(d / "in.mkv", "v:0", "stream=field_order"), "tt");
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream=field_order"), "tt");
         }},
        {"output that is the input refused, input untouched",
         [&](const fs::path& d) {
             ffmpeg(d, join({lavfi("testsrc2=size=32x24:rate=25"),
                             {"-frames:v", "2", "-c:v", "ffv1", "@in.mkv"}}));
             // A different name for the same file: the tool must see that the output is the input
             // and refuse it, even with -y.
             fs::create_symlink(d / "in.mkv", d / "link.mkv");
         },
         {"-y", "in.mkv", "link.mkv"},
         [](const fs::path& d, const Outcome& run) {
             EXPECT_NE(run.err.find("vlptv: cannot write link.mkv: it is the input video"),
                       std::string::npos)
                 << run.err;
             // The input still decodes to both of its frames.
             EXPECT_EQ(frame_count(d / "in.mkv"), 2);
         },
         1},
        {"existing output kept without -y",
         [&](const fs::path& d) {
             ffmpeg(d, join({lavfi("testsrc2=size=32x24:rate=25"),
                             {"-frames:v", "2", "-c:v", "ffv1", "@in.mkv"}}));
             // Without -y the existing out.mkv must be refused and left holding "mine".
             put(d / "out.mkv", "mine");
         },
         {"in.mkv", "out.mkv"},
         [](const fs::path& d, const Outcome& run) {
             EXPECT_NE(run.err.find("vlptv: cannot write out.mkv: it exists (-y or --overwrite "
                                    "replaces it)"),
                       std::string::npos)
                 << run.err;
             EXPECT_EQ(slurp(d / "out.mkv"), "mine");
         },
         1},
    };
    // Each case gets a fresh directory, so files left by one case cannot reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.make(dir.path());
        // The boxes are written after make, so a maker's files never replace r.dat.
        regions(dir.path(), {{0, 8, 8, 16, 16}, {1, 8, 8, 16, 16}});
        std::vector<std::string> args{"render", "--regions", "r.dat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = vlptv(dir.path(), args);
        // An ASSERT failure here ends the whole test, so the remaining cases do not run.
        ASSERT_EQ(run.status, c.status) << run.err;
        c.check(dir.path(), run);
    }
}

// A phone clip stored sideways (HEVC in .mov with a display matrix) written where the matrix
// cannot be stored: masked as stored, then turned as players turn it, with a note. Losslessly,
// every unmasked frame is the input exactly as ffmpeg shows it, turned.
TEST(RenderOutputs, RotatedVideoTurnedWhereTheContainerCannotStoreIt)
{
    test::TempDir dir;
    // HEVC in .mov, like a phone clip; log-level=error quiets x265's own output.
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "10",
                        "-c:v", "libx265", "-x265-params", "log-level=error", "@upright.mov"});
    with_rotation(dir / "upright.mov", dir / "in.mov", 90);
    ASSERT_NE(rotation_of(dir / "in.mov"), 0);
    regions(dir.path(), {{0, 8, 8, 16, 16}});
    // Both passes write out.mkv; -y lets the second pass replace the first pass's file.
    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        std::vector<std::string> args{"render", "--regions", "r.dat", "-y", "in.mov", "out.mkv"};
        if (lossless) {
            // begin() + 3 puts --lossless just after "r.dat".
            args.insert(args.begin() + 3, "--lossless");
        }
        const Outcome run = vlptv(dir.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("note: the video is stored turned (players turn it 90 degrees "
                               "clockwise), which matroska files cannot store: its pictures are "
                               "turned after masking"),
                  std::string::npos)
            << run.err;
        // The stored 64x48 pictures come out turned, as 48x64.
        EXPECT_EQ(probe(dir / "out.mkv", "v:0", "stream=width,height"), "48\n64");
        // No matrix is left, so players do not turn the video again.
        EXPECT_EQ(rotation_of(dir / "out.mkv"), 0);
        if (lossless) {
            // ffmpeg applies the display matrix on decoding by default, so these are the input's
            // pictures as players show them, at the same 48x64 size as the output.
            const std::string in = raw(dir / "in.mov", "yuv420p"); // turned by ffmpeg
            const std::string out = raw(dir / "out.mkv", "yuv420p");
            ASSERT_EQ(in.size(), out.size());
            const size_t frame = 64 * 48 * 3 / 2;
            // Frame 0 holds the masked box; every later frame must match exactly.
            EXPECT_NE(in.compare(0, frame, out, 0, frame), 0) << "frame 0 is masked";
            EXPECT_EQ(in.compare(frame, std::string::npos, out, frame, std::string::npos), 0);
        }
    }
}

// A font and cover art attached to an .mkv: kept in .mkv as ffmpeg -map 0 -c copy keeps them;
// where the container holds no attachment, the note says so.
TEST(RenderOutputs, AttachmentsCarriedIntoEveryContainerThatHoldsThem)
{
    test::TempDir dir;
    put(dir / "font.ttf", std::string(3000, 'f'));
    // A one-frame 32x32 JPEG for the cover.
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1", "@cover.jpg"});
    // Both files are attached to the mkv as attachment streams, each with its MIME type in the
    // stream metadata.
    ffmpeg(dir.path(),
           {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-attach", "@cover.jpg",
            "-metadata:s:t:0", "mimetype=image/jpeg", "-attach", "@font.ttf", "-metadata:s:t:1",
            "mimetype=application/x-truetype-font", "-c:v", "ffv1", "@in.mkv"});
    regions(dir.path(), {{0, 8, 8, 16, 16}});
    const Outcome mkv = vlptv(dir.path(), {"render", "--regions", "r.dat", "in.mkv", "out.mkv"});
    ASSERT_EQ(mkv.status, 0) << mkv.err;
    // No note of anything left out for mkv.
    EXPECT_EQ(mkv.err.find("left out"), std::string::npos) << mkv.err;
    // Only the font is still an attachment stream. ffmpeg's matroska demuxer exposes the JPEG
    // attachment as a video stream instead, which is why the video probe lists mjpeg after the
    // masked h264.
    EXPECT_EQ(probe(dir / "out.mkv", "t", "stream=codec_name:stream_tags=filename,mimetype"),
              "ttf\nfont.ttf\napplication/x-truetype-font");
    EXPECT_EQ(probe(dir / "out.mkv", "v", "stream=codec_name"), "h264\nmjpeg");

    const Outcome mp4 = vlptv(dir.path(), {"render", "--regions", "r.dat", "in.mkv", "out.mp4"});
    ASSERT_EQ(mp4.status, 0) << mp4.err;
    // mp4 has no attachment streams, so the font is left out with a note; the cover goes on as an
    // attached picture.
    EXPECT_NE(mp4.err.find("note: attachment stream 2 (ttf) is left out: mp4 files cannot hold it"),
              std::string::npos)
        << mp4.err;
    EXPECT_EQ(probe(dir / "out.mp4", "v:1", "stream=codec_name:stream_disposition=attached_pic"),
              "mjpeg\n1");
}

// An image sequence as output: every numbered file, written as ffmpeg writes them, appears only
// when all are complete; an existing set is kept without -y, and the input set is never
// overwritten.
TEST(RenderOutputs, ImageSequenceWrittenWholeOrNotAtAll)
{
    test::TempDir dir;
    // Lossless RGB input, so the PNG frames can be compared with it byte for byte.
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "12",
                        "-pix_fmt", "rgb24", "-c:v", "ffv1", "@in.mkv"});
    // A folder of its own, so its listing shows only what the render writes.
    fs::create_directory(dir / "out");
    regions(dir.path(), {{2, 8, 8, 16, 16}});
    const Outcome run =
        vlptv(dir.path(), {"render", "--regions", "r.dat", "in.mkv", "out/m%04d.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    // The expected names: the set is numbered from 1 to 12, with four digits.
    for (int n = 1; n <= 12; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "m%04d.png", n);
        names.push_back(name);
    }
    // Exactly the twelve files: no temporary file or folder is left beside them.
    EXPECT_EQ(test::listing(dir / "out"), names);
    // Lossless RGB in, PNG out: the pictures are the input's but for the masked box.
    EXPECT_EQ(raw(dir / "in.mkv", "rgb24").substr(0, 2 * 64 * 48 * 3),
              raw(dir / "out" / "m%04d.png", "rgb24").substr(0, 2 * 64 * 48 * 3));

    // Kept to show, at the end, that the refused runs left the first file unchanged.
    const std::string before = slurp(dir / "out" / "m0001.png");
    const Outcome again =
        vlptv(dir.path(), {"render", "--regions", "r.dat", "in.mkv", "out/m%04d.png"});
    // A second render to the same set without -y fails with exit code 1, and the message names the
    // first file and counts the other 11.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("vlptv: cannot write out/m%04d.png: out/m0001.png exists (and 11 "
                             "more of the set) (-y or --overwrite replaces it)"),
              std::string::npos)
        << again.err;
    // Reading and writing the same pattern is refused even with -y.
    const Outcome onto_input =
        vlptv(dir.path(), {"render", "--regions", "r.dat", "-y", "out/m%04d.png", "out/m%04d.png"});
    EXPECT_EQ(onto_input.status, 1);
    EXPECT_NE(onto_input.err.find("it is the input video"), std::string::npos) << onto_input.err;
    EXPECT_EQ(test::listing(dir / "out"), names);
    EXPECT_TRUE(slurp(dir / "out" / "m0001.png") == before);
}

// Whether a temporary output of a render in dir has something in it yet.
bool render_under_way(const fs::path& dir)
{
    // True once a temporary name containing ".vlptv-partial-" holds something: a non-empty file or
    // a folder with entries. This shows the render is writing, not only starting.
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".vlptv-partial-") == std::string::npos) {
            continue;
        }
        if (e.is_directory() ? !fs::is_empty(e.path()) : fs::file_size(e.path()) > 0) {
            return true;
        }
    }
    return false;
}

// Ctrl-C on a shell loop of renders, sent as a terminal sends it (to the whole foreground
// group): the render removes what it was writing and ends by the signal itself, so the shell,
// seeing its command killed by Ctrl-C, stops the loop instead of starting the next render; no
// numbered file, temporary file or folder is left.
TEST(RenderOutputs, CtrlCStopsALoopOfRendersAndLeavesNothing)
{
    test::TempDir dir;
    // 400 frames at 640x480 keep the render running long enough to be interrupted while it writes.
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-frames:v", "400",
                        "-c:v", "libx264", "@in.mp4"});
    regions(dir.path(), {{0, 8, 8, 16, 16}});
    // The echo log sits beside dir, not in it, so it does not show up in the listing compared
    // below.
    const fs::path said = dir.path().parent_path() / (dir.path().filename().string() + "-said");
    // Once for a single output file and once for an image set.
    for (const std::string output : {"out.mkv", "m%04d.png"}) {
        SCOPED_TRACE(output);
        const std::vector<std::string> before = test::listing(dir.path());
        // In the script, $0 is the tool and $1 the output; each render is followed by an echo.
        // Bash ends a loop when a foreground command is killed by SIGINT, but goes on when the
        // command exits with an ordinary code.
        std::vector<std::string> args{
            "/bin/bash", "-c",
            "for i in 1 2; do \"$0\" render --regions r.dat in.mp4 \"$1\"; "
            "echo \"went on after render $i\"; done",
            VLPTV_TOOL, output};
        std::vector<char*> argv;
        // argv points into the strings of args, which stay alive until after the spawn.
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child changes into dir (a glibc extension), so r.dat, in.mp4 and the output resolve
        // there.
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        // The shell's standard output goes to the log, so any "went on" line can be found
        // afterwards; standard error is discarded.
        posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Process group 0 makes the shell the leader of a new group whose id is its pid. A signal
        // sent to that group reaches the shell and its render, as a terminal's Ctrl-C does, but
        // not the test itself.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // a group of its own
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t shell = 0;
        ASSERT_EQ(posix_spawn(&shell, "/bin/bash", &actions, &attributes, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        bool started = false;
        // Polls every 50 ms, for up to 600 * 50 ms = 30 s.
        for (int i = 0; i < 600 && !started; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            started = render_under_way(dir.path());
        }
        ASSERT_TRUE(started);
        // A negative pid sends the signal to the whole process group.
        kill(-shell, SIGINT);
        int status = 0;
        waitpid(shell, &status, 0);
        // The shell must end by SIGINT itself, which it does only when it saw the render end by
        // SIGINT.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
            << "the shell went on: " << status;
        EXPECT_EQ(slurp(said).find("went on"), std::string::npos) << slurp(said);
        // The directory lists exactly what it did before the loop: no output, numbered file, or
        // temporary file or folder.
        EXPECT_EQ(test::listing(dir.path()), before);
    }
    fs::remove(said);
}

// A Cinepak AVI whose rate is 1000000/66667, written back to .avi (MPEG-4, which takes no
// time base finer than 1/65535): the rate is brought within it as ffmpeg does.
TEST(RenderOutputs, AviRateTheEncoderRefusesAsItStands)
{
    test::TempDir dir;
    // Cinepak in AVI at 1000000/66667 fps, about 15 fps.
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=1000000/66667", "-frames:v",
                        "20", "-c:v", "cinepak", "@in.avi"});
    // Checks the fixture: the input keeps the exact rate.
    ASSERT_EQ(probe(dir / "in.avi", "v:0", "stream=r_frame_rate"), "1000000/66667");
    regions(dir.path(), {{0, 8, 8, 16, 16}});
    const Outcome run = vlptv(dir.path(), {"render", "--regions", "r.dat", "in.avi", "out.avi"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The AVI output is MPEG-4, whose time base denominator cannot exceed 65535, so 1000000/66667
    // cannot be used as it is.
    EXPECT_EQ(probe(dir / "out.avi", "v:0", "stream=codec_name"), "mpeg4");
    EXPECT_EQ(frame_count(dir / "out.avi"), 20);
    // 0.01 s is under a sixth of a frame at this rate.
    EXPECT_NEAR(duration(dir / "out.avi"), duration(dir / "in.avi"), 0.01);
}

// The closing line counts the frames an effect changed; a table that masks nothing in the video
// (entries past its end, or out of the plug-in's reach) is a warning before the work and at the
// end, and entries past the end are named when others mask. An effect that leaves its box as it
// was (black on black, a mosaic of one colour) changes no frame.
TEST(RenderOutputs, SaysWhatTheTableMasks)
{
    const uint32_t black = on | REGION_BLACK;
    // entries maps frame numbers to table entries; closing is expected on standard output, the
    // warnings on standard error; source is the lavfi source before its size and rate.
    struct Case {
        const char* name;
        std::string size;
        std::vector<std::pair<int, REGION>> entries;
        std::string closing;
        std::vector<std::string> warnings;
        std::string source = "testsrc2="; // the lavfi source, its size and rate follow
    };
    const std::vector<Case> cases{
        {"every entry past the video's end",
         "64x48",
         {{300, test::region(8, 8, 16, 16, 4, 1, black)},
          {301, test::region(8, 8, 16, 16, 4, 1, black)}},
         "masked 0 of 30 frames of 64x48",
         {"warning: the table masks nothing in this video: entries past the video's 30 frames "
          "would mask, at frames 300-301; the output is the video unmasked",
          "warning: nothing was masked: out.mkv is the video unmasked"}},
        {"every entry beyond the plug-in's reach",
         "1000x640",
         {{0, test::region(870, 8, 40, 16, 4, 1, black)},
          {5, test::region(8, 600, 40, 16, 4, 1, black)}},
         "masked 0 of 30 frames of 1000x640",
         {"warning: the table masks nothing in this video: entries lie wholly outside the "
          "1000x640 picture or past what the plug-in masks, at frames 0, 5",
          "warning: nothing was masked"}},
        {"some frames masked, some entries past the end",
         "64x48",
         {{3, test::region(8, 8, 16, 16, 4, 1, black)},
          {4, test::region(8, 8, 16, 16, 4, 1, black)},
          {40, test::region(8, 8, 16, 16, 4, 1, black)}},
         "masked 2 of 30 frames of 64x48",
         {"warning: entries past the video's 30 frames would mask, at frames 40"}},
        {"black and a mosaic on a black picture, which they leave as it was",
         "64x48",
         {{3, test::region(8, 8, 16, 16, 4, 1, black)},
          {4, test::region(8, 8, 16, 16, 4, 1, on | REGION_MOSAIC | REGION_BLUR)}},
         "masked 0 of 30 frames of 64x48",
         {"warning: nothing was masked"},
         "color=c=black:"},
        {"black, and an inversion that changes its frame, on a black picture",
         "64x48",
         {{3, test::region(8, 8, 16, 16, 4, 1, black)},
          {4, test::region(8, 8, 16, 16, 4, 1, on | REGION_INVERT)}},
         "masked 1 of 30 frames of 64x48",
         {},
         "color=c=black:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // With the default source this builds "testsrc2=size=64x48:rate=30"; the black cases build
        // "color=c=black:size=64x48:rate=30".
        ffmpeg(dir.path(), {"-f", "lavfi", "-i", c.source + "size=" + c.size + ":rate=30",
                            "-frames:v", "30", "-c:v", "ffv1", "@in.mkv"});
        // A full-size table, empty except the listed frames.
        tools::Table table(REGION_TABLE_SIZE, REGION{});
        for (const auto& [f, e] : c.entries) {
            table[f] = e;
        }
        put(dir / "r.dat", tools::encode_table(table));
        const Outcome run =
            vlptv(dir.path(), {"render", "--regions", "r.dat", "in.mkv", "out.mkv"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.closing), std::string::npos) << run.out;
        for (const std::string& w : c.warnings) {
            EXPECT_NE(run.err.find(w), std::string::npos) << run.err;
        }
        // When no expected warning mentions "nothing was masked", standard error must not contain
        // it either, so the cases that do mask also prove that this warning stays away.
        if (std::none_of(c.warnings.begin(), c.warnings.end(), [](const std::string& w) {
                return w.find("nothing was masked") != std::string::npos;
            })) {
            EXPECT_EQ(run.err.find("nothing was masked"), std::string::npos) << run.err;
        }
    }
}

// A cut .mp4: the frames after the last picture that decodes all repeat it, and the warning
// names every one of them.
TEST(RenderOutputs, CutFileNamesEveryRepeatedFrame)
{
    test::TempDir dir;
    // No B-frames, so decoding order is display order and a cut leaves a plain run of leading
    // pictures; +faststart moves the index to the front of the file, so it survives the cut.
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "60",
                        "-c:v", "libx264", "-bf", "0", "-movflags", "+faststart", "@whole.mp4"});
    const std::string bytes = slurp(dir / "whole.mp4");
    // Keeps the first 60% of the bytes.
    put(dir / "in.mp4", bytes.substr(0, bytes.size() * 6 / 10));
    // The last picture that decodes, by ffmpeg.
    const std::string times = test::run_program({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                 "-show_entries", "frame=pts_time", "-of",
                                                 "csv=p=0", "file:" + (dir / "in.mp4").string()});
    // Starting the search at size - 2 skips the trailing newline, so rfind finds the start of the
    // last line. A last time of "1.440000" gives frame 1.44 * 25 = 36.
    const int last = static_cast<int>(
        std::lround(std::stod(times.substr(times.rfind('\n', times.size() - 2) + 1)) * 25));
    // Checks the fixture: at least 10 of the 60 frames come after the last picture that decodes.
    ASSERT_LT(last, 50);
    regions(dir.path(), {{0, 8, 8, 16, 16}});
    const Outcome run =
        vlptv(dir.path(), {"render", "--regions", "r.dat", "--lossless", "in.mp4", "out.mkv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // With last = 36, the warning must name "frames 37-59 (".
    EXPECT_NE(run.err.find("frames " + std::to_string(last + 1) + "-59 (" /* times follow */),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("come after the last picture and repeat it"), std::string::npos);
    const std::string out = raw(dir / "out.mkv", "yuv420p");
    const size_t frame = 64 * 48 * 3 / 2;
    // The output still has all 60 frames of 4608 bytes each.
    ASSERT_EQ(out.size(), 60 * frame);
    for (int f = last + 1; f < 60; f++) {
        // Every frame after the last decoded one holds exactly that frame's output picture.
        EXPECT_EQ(out.compare(f * frame, frame, out, last * frame, frame), 0) << "frame " << f;
    }
}

// The temporary files a killed run left behind are removed by the next render of the same
// output: those whose name carries the marker of exactly that output and whose lock no running
// program holds. A user's file that only looks like one, whatever number it carries (a process
// id, live or not), another output's, and one a running render holds are all kept.
TEST(RenderOutputs, LeftoverTemporaryFilesOfTheSameOutputAloneRemoved)
{
    // folder is for a set's temporary folder; held means the name's lock is taken; removed is
    // whether the renders should delete it.
    struct Leftover {
        std::string name;
        bool folder;
        bool held; // by a running program's lock
        bool removed;
    };
    // The temporary name the tool would use for output with the given token, built by the same
    // tools functions.
    const auto marked = [](const char* output, uint64_t token) {
        return tools::temporary_name(output, tools::numbered_name(output), token);
    };
    // A copy of a genuine name with the character five from the end switched between '0' and '1',
    // so it differs from a real name in one character.
    std::string forged = marked("out.mkv", 0x1234);
    forged[forged.size() - 5] = forged[forged.size() - 5] == '0' ? '1' : '0'; // wrong check
    // Only the first two are removed: genuine names of these two outputs that no lock holds. The
    // locked genuine ones, the plain ".partial" look-alikes (one carrying this process's id),
    // other outputs' names and the altered name are all kept.
    const std::vector<Leftover> leftovers{
        {marked("out.mkv", 0x1234), false, false, true},
        {marked("m%04d.png", 77), true, false, true},
        {marked("out.mkv", 0x5678), false, true, false},
        {marked("m%04d.png", 78), true, true, false},
        {".out.partial-1.mkv", false, false, false},
        {".out.partial-" + std::to_string(getpid()) + ".mkv", false, false, false},
        {".out.partial-123456.mkv", false, false, false},
        {".m_04d.png.partial-77", true, false, false},
        {marked("other.mkv", 0x1234), false, false, false},
        {marked("out.mp4", 0x1234), false, false, false},
        {forged, false, false, false},
    };
    test::TempDir dir;
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "5",
                        "-c:v", "ffv1", "@in.mkv"});
    regions(dir.path(), {{0, 8, 8, 16, 16}});
    std::vector<int> held;
    for (const Leftover& l : leftovers) {
        const fs::path path = dir / l.name;
        // A folder leftover gets a file inside it, so removing it means removing its contents too.
        if (l.folder) {
            fs::create_directory(path);
            put(path / "m0001.png", "the user's");
        } else {
            put(path, "the user's");
        }
        if (l.held) {
            // The exclusive flock on an open descriptor stands in for a running render's lock; it
            // is held until both renders have finished.
            held.push_back(open(path.c_str(), O_RDONLY));
            ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
        }
    }
    // One render for each output, so each may remove only its own leftovers.
    for (const char* output : {"out.mkv", "m%04d.png"}) {
        const Outcome run = vlptv(dir.path(), {"render", "--regions", "r.dat", "in.mkv", output});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const int fd : held) {
        close(fd);
    }
    for (const Leftover& l : leftovers) {
        EXPECT_EQ(fs::exists(dir / l.name), !l.removed) << l.name;
    }
    EXPECT_TRUE(fs::exists(dir / "out.mkv"));
    // m0005.png is the last file of the five-frame set.
    EXPECT_TRUE(fs::exists(dir / "m0005.png"));
}

namespace {

// A render started in the background, its standard error to a file in dir.
struct Running {
    // -1 until posix_spawn sets it.
    pid_t pid = -1;
    fs::path err;
};

// Starts "vlptv render" in dir without waiting for it. Standard output is discarded; standard
// error goes to a file in the system temp directory, named by this process's id and tag, so
// parallel renders do not share a file and dir's listing stays unchanged.
Running start_render(const fs::path& dir, std::vector<std::string> args, const std::string& tag)
{
    args.insert(args.begin(), {VLPTV_TOOL, "render"});
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    Running running;
    running.err = fs::temp_directory_path() / ("vlptv-err-" + std::to_string(getpid()) + "-" + tag);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, running.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // EXPECT, not ASSERT, because gtest's ASSERT can only return from a function that returns
    // void.
    EXPECT_EQ(posix_spawn(&running.pid, VLPTV_TOOL, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return running;
}

// Waits for the render. A render killed by a signal reports status -1; standard output is not
// kept, and the error file is read and then removed.
Outcome finish(const Running& running)
{
    int status = 0;
    waitpid(running.pid, &status, 0);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", slurp(running.err)};
    fs::remove(running.err);
    return run;
}

} // namespace

// Two renders of different videos to one output, started close together: one writes it, the
// other fails and says why, and no video is lost: refused at the start when the output is
// already there, or kept beside it under the name it prints when it appeared during the work.
TEST(RenderOutputs, TwoRendersToOneOutputLoseNothing)
{
    test::TempDir dir;
    // The two videos have different frame counts, so frame_count tells which one o.mp4 holds.
    const std::map<std::string, int> frames{{"a.mp4", 20}, {"b.mp4", 25}};
    for (const auto& [name, count] : frames) {
        ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v",
                            std::to_string(count), "-c:v", "libx264", "@" + name});
    }
    regions(dir.path(), {{0, 8, 8, 16, 16}});
    // The delays let the loser either find o.mp4 already there at the start or see it appear while
    // it works.
    for (const int delay : {0, 100, 250}) {
        SCOPED_TRACE("second started " + std::to_string(delay) + " ms later");
        const Running a = start_render(dir.path(), {"--regions", "r.dat", "a.mp4", "o.mp4"}, "a");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const Running b = start_render(dir.path(), {"--regions", "r.dat", "b.mp4", "o.mp4"}, "b");
        const Outcome ran_a = finish(a), ran_b = finish(b);
        // Exactly one render fails: exit codes 0 and 1 sum to 1.
        ASSERT_EQ(ran_a.status + ran_b.status, 1) << ran_a.err << ran_b.err;
        const bool a_won = ran_a.status == 0;
        const Outcome& lost = a_won ? ran_b : ran_a;
        EXPECT_EQ(frame_count(dir / "o.mp4"), frames.at(a_won ? "a.mp4" : "b.mp4"));
        // If the loser was not refused at the start, it must have kept its own video as o-1.mp4
        // and said so.
        if (lost.err.find("vlptv: cannot write o.mp4: it exists") == std::string::npos) {
            EXPECT_NE(lost.err.find("vlptv: cannot write o.mp4: o.mp4 appeared while it was "
                                    "written and is left as it is; the output is kept as o-1.mp4"),
                      std::string::npos)
                << lost.err;
            EXPECT_EQ(frame_count(dir / "o-1.mp4"), frames.at(a_won ? "b.mp4" : "a.mp4"));
        }
        // With both outputs removed, only the inputs and the table may remain: no temporary file
        // is left.
        fs::remove(dir / "o.mp4");
        fs::remove(dir / "o-1.mp4");
        EXPECT_EQ(test::listing(dir.path()), (std::vector<std::string>{"a.mp4", "b.mp4", "r.dat"}));
    }
}

// A file that appears at the output's name (or at one of a set's names) while render works is
// left as it is; the output is kept beside it under the name the failure gives.
TEST(RenderOutputs, FileAppearingDuringTheWorkIsKept)
{
    struct Case {
        std::string output, appears, kept;
    };
    test::TempDir fixtures;
    // Built once and copied into each case; 60 frames at 320x240 give time to act while the render
    // works.
    ffmpeg(fixtures.path(), {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v",
                             "60", "-c:v", "libx264", "@in.mp4"});
    // For the set, m0003.png appears among the names being written, and the whole set is kept as
    // the folder m_04d.png-1.
    for (const Case& c :
         {Case{"o.mkv", "o.mkv", "o-1.mkv"}, Case{"m%04d.png", "m0003.png", "m_04d.png-1"}}) {
        SCOPED_TRACE(c.output);
        test::TempDir dir;
        fs::copy_file(fixtures / "in.mp4", dir / "in.mp4");
        regions(dir.path(), {{0, 8, 8, 16, 16}});
        const Running render =
            start_render(dir.path(), {"--regions", "r.dat", "in.mp4", c.output}, "mid");
        // Polls every 5 ms, for up to 10 s, for any dot-prefixed name: the render's temporary file
        // or folder.
        bool started = false; // its temporary file or folder is there
        for (int i = 0; i < 2000 && !started; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const std::string& name : test::listing(dir.path())) {
                started = started || name.front() == '.';
            }
        }
        ASSERT_TRUE(started);
        // O_EXCL creates the file only if the name is free, so it appears after the render's
        // start-time check, while the work goes on.
        const int mine = open((dir / c.appears).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(mine, 0);
        ASSERT_EQ(write(mine, "mine", 4), 4);
        close(mine);
        const Outcome run = finish(render);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("vlptv: cannot write " + c.output + ": " + c.appears +
                               " appeared while it was written and is left as it is; "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.kept), std::string::npos) << run.err;
        EXPECT_EQ(slurp(dir / c.appears), "mine");
        if (c.output == "o.mkv") {
            // The kept single file has all 60 frames.
            EXPECT_EQ(frame_count(dir / c.kept), 60);
        } else {
            // The kept folder holds all 60 pictures, and the directory holds only the input, the
            // table, the user's file and that folder.
            EXPECT_EQ(test::listing(dir / c.kept).size(), 60u);
            EXPECT_EQ(test::listing(dir.path()),
                      (std::vector<std::string>{"in.mp4", c.appears, c.kept, "r.dat"}));
        }
    }
}

// -y into an existing image set replaces the set: the old files beyond the new end go, and
// only files the pattern names (not m1.png nor m00017.png for m%04d.png, nor any other).
// Without -y the old set stays whole.
TEST(RenderOutputs, ImageSetReplacedAsASet)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int status;
        // files is the number of files in the set afterwards; first_frames is how many frames the
        // old set had.
        int files; // of the set afterwards
        int first_frames;
    };
    test::TempDir fixtures;
    // A 161-frame video for the old set and a 16-frame one to render.
    for (const int frames : {161, 16}) {
        ffmpeg(fixtures.path(),
               {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=25", "-frames:v",
                std::to_string(frames), "-c:v", "ffv1", "@in" + std::to_string(frames) + ".mkv"});
    }
    // First case: an old set of 161 files is replaced by 16, so 145 old files must go. Second: 20
    // old files become 16. Third: without -y the 161 old files stay.
    for (const Case& c : {Case{"-y: the new set alone", {"-y"}, 0, 16, 161},
                          Case{"-y: a shorter set into a longer one", {"-y"}, 0, 16, 20},
                          Case{"without -y: refused, the old set whole", {}, 1, 161, 161}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::copy_file(fixtures / "in161.mkv", dir / "old.mkv");
        fs::copy_file(fixtures / "in16.mkv", dir / "in.mkv");
        regions(dir.path(), {{0, 8, 8, 16, 16}});
        // ffmpeg writes the old set as m0001.png onwards from old.mkv.
        ffmpeg(dir.path(),
               {"-i", "@old.mkv", "-frames:v", std::to_string(c.first_frames), "@m%04d.png"});
        // Names close to the pattern that it does not produce: no padding, five digits, an extra
        // extension, and an unrelated file.
        for (const char* user : {"m1.png", "m00017.png", "m0017.png.txt", "notes.txt"}) {
            put(dir / user, "the user's");
        }
        std::vector<std::string> args{"render", "--regions", "r.dat"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.mkv", "m%04d.png"});
        const Outcome run = vlptv(dir.path(), args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Counts the files that the pattern itself names.
        EXPECT_EQ(tools::numbered_files(dir / "m%04d.png").size(), static_cast<size_t>(c.files));
        for (const char* user : {"m1.png", "m00017.png", "m0017.png.txt", "notes.txt"}) {
            EXPECT_EQ(slurp(dir / user), "the user's") << user;
        }
        if (c.status == 0) {
            // The new set decodes as the 16 rendered frames.
            EXPECT_EQ(frame_count(dir / "m%04d.png"), 16);
        }
    }
}
