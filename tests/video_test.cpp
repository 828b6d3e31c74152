// The video room on its own: which decoded picture each frame shows, from plain timestamps, and
// the writer fed the pictures other rooms make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tools/video/encoder_format.h"
#include "tools/video/frames.h"
#include "tools/video/input.h"
#include "tools/video/numbering.h"
#include "tools/video/writer.h"

namespace {

using tools::FrameNumbering;
using Shows = FrameNumbering::Shows;
constexpr int64_t none = AV_NOPTS_VALUE;

struct Numbered {
    std::vector<FrameNumbering::Frame> frames;
    FrameNumbering::Findings findings;
};

// Feeds the pictures' timestamps in decode order as the reader does, one whenever the numbering
// asks for one, and collects the frames it gives.
Numbered number(const FrameNumbering::Timing& timing, const std::vector<int64_t>& timestamps)
{
    FrameNumbering numbering(timing);
    Numbered out;
    size_t next = 0;
    for (;;) {
        if (const auto f = numbering.next()) {
            out.frames.push_back(*f);
            continue;
        }
        if (!numbering.wants_picture()) {
            break;
        }
        if (next < timestamps.size()) {
            numbering.add(numbering.timestamp(timestamps[next++]));
        } else {
            numbering.end();
        }
    }
    out.findings = numbering.findings();
    return out;
}

FrameNumbering::Timing by_time(int frames, AVRational time_base = {1, 30}, int64_t start = 0)
{
    FrameNumbering::Timing t;
    t.numbering = tools::Numbering::time;
    t.time_base = time_base;
    t.rate = {30, 1};
    t.start = start;
    t.frames = frames;
    return t;
}

std::vector<int64_t> pictures_of(const Numbered& n)
{
    std::vector<int64_t> pictures;
    for (const auto& f : n.frames) {
        pictures.push_back(f.picture);
    }
    return pictures;
}

} // namespace

// Frame n shows the last picture whose time, rounded to the nearest frame, is at or before
// n / rate: a table of timestamp sequences and the picture each frame shows.
TEST(FrameNumbering, EachFrameShowsTheLastPictureAtOrBeforeItsTime)
{
    struct Case {
        const char* name;
        FrameNumbering::Timing timing;
        std::vector<int64_t> timestamps;
        std::vector<int64_t> pictures;
        std::vector<Shows> shows;
    };
    const std::vector<Case> cases{
        {"steady", by_time(4), {0, 1, 2, 3}, {0, 1, 2, 3}, {}},
        {"a dropped frame repeats the picture before it",
         by_time(5),
         {0, 1, 3, 4},
         {0, 1, 1, 2, 3},
         {Shows::own, Shows::own, Shows::repeat, Shows::own, Shows::own}},
        {"the first picture comes late and stands in before it",
         by_time(4),
         {2, 3},
         {0, 0, 0, 1},
         {Shows::before_first, Shows::before_first, Shows::own, Shows::own}},
        {"two pictures in one frame's time: the later one shows",
         by_time(3, {1, 90}),
         {0, 3, 4, 6},
         {0, 2, 3},
         {}},
        {"missing timestamps are one frame after the last",
         by_time(3),
         {0, none, none},
         {0, 1, 2},
         {}},
        {"a stream that starts later counts from its start",
         by_time(3, {1, 30}, 100),
         {100, 101, 102},
         {0, 1, 2},
         {}},
        {"more pictures than frames: the count holds", by_time(2), {0, 1, 2, 3}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Numbered n = number(c.timing, c.timestamps);
        EXPECT_EQ(pictures_of(n), c.pictures);
        for (size_t i = 0; i < c.shows.size() && i < n.frames.size(); i++) {
            EXPECT_EQ(n.frames[i].shows, c.shows[i]) << "frame " << i;
        }
    }
}

TEST(FrameNumbering, TimestampsOfTheOutput)
{
    // By time: frame n at n frames after the stream's start, counted from the container's.
    FrameNumbering::Timing t = by_time(3, {1, 30}, 60);
    t.container_start = AV_TIME_BASE; // 1 s: the stream starts 1 s after the container
    const Numbered timed = number(t, {60, 61, 62});
    ASSERT_EQ(timed.frames.size(), 3u);
    EXPECT_EQ(timed.frames[0].pts, 30);
    EXPECT_EQ(timed.frames[2].pts, 32);

    // As decoded: each picture with its own timestamp, one frame each whatever the count.
    t.numbering = tools::Numbering::decoded;
    t.frames = 2;
    const Numbered decoded = number(t, {60, 65, 66});
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_EQ(decoded.frames[1].pts, 65 - 30);
    EXPECT_EQ(pictures_of(decoded), (std::vector<int64_t>{0, 1, 2}));
}

TEST(FrameNumbering, DamageIsNamedByFrame)
{
    FrameNumbering numbering(by_time(10));
    numbering.add(numbering.timestamp(0));
    numbering.mark_damage(7);
    numbering.mark_damage(none); // where the last picture was
    numbering.mark_damage(500);  // past the end: the last frame
    EXPECT_EQ(numbering.findings().damaged, (std::vector<int>{7, 0, 9}));
}

// As decoded, damage is named at the picture being decoded; damage after the last picture that
// decodes (a broken end) is named at the last frame, not at one past the end.
TEST(FrameNumbering, DamageAsDecodedIsNamedInsideTheVideo)
{
    FrameNumbering::Timing t = by_time(3);
    t.numbering = tools::Numbering::decoded;
    FrameNumbering numbering(t);
    for (int64_t ts : {0, 1}) {
        numbering.mark_damage(none);
        numbering.add(numbering.timestamp(ts));
        ASSERT_TRUE(numbering.next());
    }
    numbering.mark_damage(none);
    numbering.end();
    EXPECT_FALSE(numbering.next());
    EXPECT_EQ(numbering.findings().damaged, (std::vector<int>{0, 1, 1}));
}

// Frames that repeat a picture after its time: at the end, every one is named; in the middle,
// those next to damage (their pictures are missing), not a gap the video was made with.
TEST(FrameNumbering, RepeatsAfterAPicturesTimeAreNamed)
{
    struct Case {
        const char* name;
        int frames;
        std::vector<std::pair<int64_t, int64_t>> pictures; // timestamp, duration (1/30 s)
        int64_t damage_at;                                 // none: no damage
        std::vector<int> damaged, after_last;
        bool goes_on = false;
    };
    const std::vector<Case> cases{
        {"the pictures end before the count", 6, {{0, 1}, {1, 1}, {2, 1}}, none, {}, {3, 4, 5}},
        {"a last picture that lasts covers its frames", 6, {{0, 1}, {1, 1}, {2, 4}}, none, {}, {}},
        {"a last picture of unknown length lasts one frame", 4, {{0, 0}, {1, 0}}, none, {}, {2, 3}},
        {"a gap next to damage", 8, {{0, 1}, {1, 1}, {2, 1}, {6, 1}, {7, 1}}, 6, {3, 4, 5, 6}, {}},
        {"a gap the video was made with",
         8,
         {{0, 1}, {1, 1}, {2, 1}, {6, 1}, {7, 1}},
         none,
         {},
         {}},
        {"a gap whose picture lasts through it",
         8,
         {{0, 1}, {1, 1}, {2, 4}, {6, 1}, {7, 1}},
         6,
         {6},
         {}},
        {"pictures past the count", 2, {{0, 1}, {1, 1}, {2, 1}}, none, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameNumbering numbering(by_time(c.frames));
        size_t next = 0;
        for (;;) {
            if (numbering.next()) {
                continue;
            }
            if (!numbering.wants_picture()) {
                break;
            }
            if (next == c.pictures.size()) {
                numbering.end();
                continue;
            }
            const auto [ts, length] = c.pictures[next++];
            if (ts == c.damage_at) {
                numbering.mark_damage(ts);
            }
            numbering.add(numbering.timestamp(ts), length);
        }
        FrameNumbering::Findings found = numbering.findings();
        std::sort(found.damaged.begin(), found.damaged.end());
        EXPECT_EQ(found.damaged, c.damaged);
        EXPECT_EQ(found.after_last, c.after_last);
        EXPECT_EQ(found.goes_on, c.goes_on);
    }
}

// Whatever the timestamps (missing, repeated, backwards, far apart), by time every frame comes
// exactly once in order, exactly the count announced, and the pictures shown never go back in
// decode order.
TEST(FrameNumbering, AnyTimestampsGiveEveryFrameOnce)
{
    std::mt19937_64 random(3);
    const int64_t choices[] = {none, 0, -1, INT64_MAX, INT64_MIN + 1, 1LL << 40};
    for (int round = 0; round < 3000; round++) {
        FrameNumbering::Timing t = by_time(1 + static_cast<int>(random() % 300),
                                           {1, 1 + static_cast<int>(random() % 100000)},
                                           static_cast<int64_t>(random() % 2000) - 1000);
        t.rate = {1 + static_cast<int>(random() % 120000), 1 + static_cast<int>(random() % 1001)};
        std::vector<int64_t> timestamps;
        int64_t ts = t.start;
        for (int i = 1 + static_cast<int>(random() % 400); i > 0; i--) {
            switch (random() % 6) {
            case 0:
                timestamps.push_back(choices[random() % std::size(choices)]);
                break;
            case 1:
                ts -= static_cast<int64_t>(random() % 5000);
                timestamps.push_back(ts);
                break;
            default:
                ts += static_cast<int64_t>(random() % 5000);
                timestamps.push_back(ts);
            }
        }
        const Numbered n = number(t, timestamps);
        ASSERT_EQ(n.frames.size(), static_cast<size_t>(t.frames)) << "round " << round;
        for (size_t i = 0; i < n.frames.size(); i++) {
            ASSERT_EQ(n.frames[i].n, static_cast<int>(i));
            ASSERT_LT(n.frames[i].picture, static_cast<int64_t>(timestamps.size()));
            if (i > 0) {
                ASSERT_GE(n.frames[i].picture, n.frames[i - 1].picture) << "round " << round;
            }
        }
    }
}

TEST(FrameNumbering, CountFromWhatTheContainerStates)
{
    // The stream's own duration first, then the container's from the stream's start.
    tools::StreamLength length{{1, 1000}, 500, 2000, 9 * AV_TIME_BASE, 0};
    EXPECT_EQ(tools::stated_frames(length, {30, 1}), 60);
    length.duration = AV_NOPTS_VALUE;
    EXPECT_EQ(tools::stated_frames(length, {30, 1}), 255); // 9 s less the 0.5 s before the start
    length.container_duration = AV_NOPTS_VALUE;
    EXPECT_EQ(tools::stated_frames(length, {30, 1}), std::nullopt);
    EXPECT_EQ(tools::frames_until(1500, length, {30, 1}), 30);
    EXPECT_EQ(tools::frame_count(0), 1);
    EXPECT_EQ(tools::stream_start(AV_NOPTS_VALUE, 40), 40);
    EXPECT_EQ(tools::stream_start(AV_NOPTS_VALUE, AV_NOPTS_VALUE), 0);
}

// At a rate below the pictures' the pictures between frames are counted as shown in no frame.
TEST(FrameNumbering, PicturesBetweenFramesAreCounted)
{
    for (const auto& [rate, unshown] :
         {std::pair{AVRational{20, 1}, 10}, {{30, 1}, 0}, {{60, 1}, 0}}) {
        tools::FrameNumbering::Timing t;
        t.time_base = {1, 30};
        t.rate = rate;
        t.frames = 30 * rate.num / 30;
        tools::FrameNumbering numbering(t);
        for (int64_t p = 0; !numbering.done();) {
            if (numbering.next()) {
                continue;
            }
            if (p < 30) {
                numbering.add(p++);
            } else {
                numbering.end();
            }
        }
        EXPECT_EQ(numbering.findings().unshown, unshown) << rate.num;
    }
}

// Matroska's DURATION tag: FFmpeg's muxer gives the end of the stream's last packet from the
// file's zero, mkvmerge (with its _STATISTICS_WRITING_APP tag) the stream's length.
TEST(FrameNumbering, MatroskaDurationTagOfEitherWriter)
{
    AVFormatContext* file = avformat_alloc_context();
    ASSERT_NE(file, nullptr);
    AVStream* stream = avformat_new_stream(file, nullptr);
    ASSERT_NE(stream, nullptr);
    stream->time_base = {1, 1000};
    stream->start_time = 67; // video after the audio's priming
    av_dict_set(&stream->metadata, "DURATION", "00:00:02.067000000", 0);
    EXPECT_EQ(tools::stream_duration(stream), 2000);
    av_dict_set(&stream->metadata, "_STATISTICS_WRITING_APP", "mkvmerge v80.0", 0);
    EXPECT_EQ(tools::stream_duration(stream), 2067);
    stream->duration = 1500; // the stream's own comes first
    EXPECT_EQ(tools::stream_duration(stream), 1500);
    avformat_free_context(file);
}

// 8-bit BGR pictures (OpenCV's, from another room) written through the writer: the file
// decodes to the same size, count and colours.
TEST(VideoWriter, WritesBgrPictures)
{
    char pattern[] = "/tmp/vlptv-video-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const int w = 64, h = 48, frames = 12;
    auto expected = [&](int f, int x, int y, int c) {
        if (x >= 4 * f && x < 4 * f + 8) {
            return 255; // a white bar moving right
        }
        const int bgr[2][3] = {{200, 40, 20}, {30, 60, 220}};
        return bgr[y < h / 2][c];
    };
    for (const char* name : {"review.mp4", "review.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        {
            tools::VideoFormat format;
            format.width = w;
            format.height = h;
            format.rate = {30, 1};
            format.time_base = {1, 30};
            format.sample_aspect = {1, 1};
            tools::VideoWriter writer(path, path, tools::choose_output(path, false), format,
                                      {AV_PIX_FMT_BGR24, 8, true, true, false});
            for (int f = 0; f < frames; f++) {
                tools::FramePtr picture = tools::new_frame();
                picture->format = AV_PIX_FMT_BGR24;
                picture->width = w;
                picture->height = h;
                ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
                for (int y = 0; y < h; y++) {
                    for (int x = 0; x < w; x++) {
                        for (int c = 0; c < 3; c++) {
                            picture->data[0][y * picture->linesize[0] + 3 * x + c] =
                                static_cast<uint8_t>(expected(f, x, y, c));
                        }
                    }
                }
                tools::FramePtr encoded = writer.to_encoder(std::move(picture));
                writer.write_video(encoded.get(), f);
            }
            writer.finish();
        }
        const tools::VideoFormat found = tools::summarize_video(path, {});
        EXPECT_EQ(found.width, w);
        EXPECT_EQ(found.height, h);
        EXPECT_EQ(found.frames, frames);
        int read = 0;
        tools::read_bgr_frames(path, {}, w, h, [&](int f, const unsigned char* bgr, int stride) {
            long long error = 0;
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    for (int c = 0; c < 3; c++) {
                        error += std::abs(bgr[y * stride + 3 * x + c] - expected(f, x, y, c));
                    }
                }
            }
            EXPECT_LT(error / (w * h * 3), 6) << "frame " << f;
            read++;
        });
        EXPECT_EQ(read, frames);
    }
    std::filesystem::remove_all(dir);
}

// Pictures with alpha keep it with every encoder that has an alpha format: VP9 beside its 4:2:0
// pictures, ProRes 4444, FFV1, PNG; no note says it is left out.
TEST(EncoderFormat, AlphaKeptWhereTheEncoderHasIt)
{
    struct Case {
        const char* encoder;
        const char* container;
        bool lossless;
        AVPixelFormat expected; // AV_PIX_FMT_NONE: any with alpha
    };
    const std::vector<Case> cases{
        {"libvpx-vp9", "webm", false, AV_PIX_FMT_YUVA420P},
        {"prores_ks", "mov", false, AV_PIX_FMT_YUVA444P10LE},
        {"ffv1", "matroska", true, AV_PIX_FMT_NONE},
        {"png", "image2", false, AV_PIX_FMT_RGBA},
    };
    tools::PictureFormat pictures;
    pictures.format = AV_PIX_FMT_RGBA;
    pictures.rgb = true;
    pictures.alpha = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        const AVCodec* encoder = avcodec_find_encoder_by_name(c.encoder);
        ASSERT_NE(encoder, nullptr);
        std::vector<std::string> notes;
        const AVPixelFormat chosen =
            tools::choose_pixel_format(encoder, av_guess_format(c.container, nullptr, nullptr),
                                       pictures, c.lossless, 64, 48, notes);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(chosen);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->flags & AV_PIX_FMT_FLAG_ALPHA) << d->name;
        if (c.expected != AV_PIX_FMT_NONE) {
            EXPECT_EQ(chosen, c.expected) << d->name;
        }
        for (const std::string& n : notes) {
            EXPECT_EQ(n.find("alpha"), std::string::npos) << n;
        }
    }
}
