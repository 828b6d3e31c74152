// vlptv render writes what ffmpeg writes and says only what is true of its output: MPEG outputs
// at the rates their encoders take, audio a container cannot hold (or players refuse in it)
// re-encoded, alpha kept where the encoder has it, a video's end its own, and every note
// checked against the file it describes. Fixtures are made with the ffmpeg program.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/render_cases.h"

namespace {

using namespace render_cases;

// MPEG-1/2 outputs from the rates and fields ffmpeg writes them from: the rate the encoder
// takes nearest to the video's (with a note when it differs), never a refusal.
TEST(RenderTruth, MpegOutputsAtTheRatesTheirEncodersTake)
{
    // Builds a check for one output file: its first video stream must have the given codec and
    // rate, returned together as "codec\nrate", and the given number of frames counted by reading
    // the file back.
    auto frames_rate = [](const std::string& file, const std::string& codec, int frames,
                          const std::string& rate) {
        // Captures file, codec, frames and rate by copy, since the check runs inside run_cases
        // long after frames_rate has returned.
        return [=](const fs::path& d) {
            EXPECT_EQ(probe(d / file, "v:0", "stream=codec_name,r_frame_rate"),
                      codec + "\n" + rate);
            EXPECT_EQ(probe(d / file, "v:0", "stream=nb_read_frames", true),
                      std::to_string(frames));
        };
    };
    // Each Case gives a name, how its fixture is made, the render's arguments, the exit status
    // expected, lines the messages must hold, words they must not hold, and a check of the written
    // files.
    std::vector<Case> cases;
    // Each of these containers takes MPEG-2 video. A 30 fps video already has a rate the encoder
    // takes, so no note is expected and the output keeps 30 frames at 30/1.
    for (const char* out : {"out.ts", "out.m2ts", "out.mxf"}) {
        cases.push_back({std::string("30 fps, as decoded, into ") + out,
                         video("30", "30", x264, "in.mp4"),
                         {"--numbering", "decoded", "in.mp4", out},
                         0,
                         {},
                         {"refuses"},
                         frames_rate(out, "mpeg2video", 30, "30/1")});
    }
    // An .mpg output gets MPEG-1 video, which also takes 30 fps, so this case passes with no note.
    cases.push_back({"30 fps, as decoded, into .mpg",
                     video("30", "30", x264, "in.mkv"),
                     {"--numbering", "decoded", "in.mkv", "out.mpg"},
                     0,
                     {},
                     {"refuses"},
                     frames_rate("out.mpg", "mpeg1video", 30, "30/1")});
    // Ten frames at 10 fps last one second. Encoded at 24000/1001 (about 23.976) fps, that second
    // holds 24 frames, each repeating the last picture whose time has come.
    cases.push_back({"10 fps into .mpg: 23.976, each picture until the next one's time",
                     video("10", "10", x264, "in.mp4"),
                     {"in.mp4", "out.mpg"},
                     0,
                     {"note: mpeg1video takes no rate of 10 frames per second: encoded at "
                      "23.976, the nearest it takes"},
                     {"refuses"},
                     frames_rate("out.mpg", "mpeg1video", 24, "24000/1001")});
    // MPEG-2 takes 10 fps as it is, so the output keeps the 10 frames at 10/1 and no "takes no
    // rate" note may appear.
    cases.push_back({"10 fps into .ts: MPEG-2 takes 10",
                     video("10", "10", x264, "in.mp4"),
                     {"in.mp4", "out.ts"},
                     0,
                     {},
                     {"takes no rate"},
                     frames_rate("out.ts", "mpeg2video", 10, "10/1")});
    // The rate 25 is one MPEG-1 takes, so it stays at 25/1 with its 10 frames. Only the
    // interlacing draws a note.
    cases.push_back({"interlaced 25 fps into .mpg: MPEG-1 codes no fields",
                     video("25", "10", interlaced, "in.mkv"),
                     {"in.mkv", "out.mpg"},
                     0,
                     {"note: the video is interlaced, which mpeg1video cannot code"},
                     {"refuses"},
                     frames_rate("out.mpg", "mpeg1video", 10, "25/1")});
    cases.push_back({"interlaced 25 fps into .ts: fields kept",
                     video("25", "10", interlaced, "in.mkv"),
                     {"in.mkv", "out.ts"},
                     0,
                     {},
                     {"interlaced"},
                     [](const fs::path& d) {
                         // A field order of "tt" (top field coded and shown first) shows the
                         // fields came through into the MPEG-2 stream.
                         EXPECT_EQ(probe(d / "out.ts", "v:0", "stream=field_order"), "tt");
                     }});
    run_cases(cases);
}

// Audio a container cannot hold as it is, holds only experimentally, or that players refuse
// in it, re-encoded in the container's own audio codec (what ffmpeg writes by default), with a
// note giving the reason; audio it holds well copied.
TEST(RenderTruth, AudioReencodedWhereTheContainerCannotHoldItWell)
{
    // Makes a one-second fixture: a 64x48 H.264 test pattern at 25 fps and a one-second sine tone
    // encoded with the given audio codec.
    auto with_audio = [](const std::string& codec, const std::string& name) {
        return [=](const fs::path& d) {
            ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                       "sine=duration=1", "-t", "1", "-c:v", "libx264", "-c:a", codec, "@" + name});
        };
    };
    // The "a" specifier selects every audio stream, and each fixture has just one, so a single
    // codec name is expected.
    auto audio_is = [](const std::string& file, const std::string& codec) {
        return
            [=](const fs::path& d) { EXPECT_EQ(probe(d / file, "a", "stream=codec_name"), codec); };
    };
    // The re-encoding cases expect a note naming the stream, its codec, the codec chosen and the
    // reason. The last case holds FLAC in Matroska, which must be copied with no "re-encoded" in
    // the messages.
    const std::vector<Case> cases{
        {"FLAC into .mp4",
         with_audio("flac", "in.mkv"),
         {"in.mkv", "out.mp4"},
         0,
         {"note: audio stream 1 (flac) is re-encoded as aac: mp4 files hold it only "
          "experimentally"},
         {},
         audio_is("out.mp4", "aac")},
        {"FLAC into .mov",
         with_audio("flac", "in.mkv"),
         {"in.mkv", "out.mov"},
         0,
         {"note: audio stream 1 (flac) is re-encoded as aac"},
         {},
         audio_is("out.mov", "aac")},
        {"Vorbis into .mp4",
         with_audio("libvorbis", "in.mkv"),
         {"in.mkv", "out.mp4"},
         0,
         {"note: audio stream 1 (vorbis) is re-encoded as aac: many players refuse vorbis in mp4 "
          "files"},
         {},
         audio_is("out.mp4", "aac")},
        {"Opus into .mp4",
         with_audio("libopus", "in.mkv"),
         {"in.mkv", "out.mp4"},
         0,
         {"note: audio stream 1 (opus) is re-encoded as aac: many players refuse opus"},
         {},
         audio_is("out.mp4", "aac")},
        {"FLAC into .avi",
         with_audio("flac", "in.mkv"),
         {"in.mkv", "out.avi"},
         0,
         {"note: audio stream 1 (flac) is re-encoded as libmp3lame: many players refuse flac in "
          "avi files"},
         {},
         audio_is("out.avi", "mp3")},
        {"AAC into .mpg",
         with_audio("aac", "in.mp4"),
         {"in.mp4", "out.mpg"},
         0,
         {"note: audio stream 1 (aac) is re-encoded as mp2: mpeg files cannot hold it"},
         {},
         audio_is("out.mpg", "mp2")},
        {"FLAC into .mkv copied",
         with_audio("flac", "in.mkv"),
         {"in.mkv", "out.mkv"},
         0,
         {},
         {"re-encoded"},
         audio_is("out.mkv", "flac")},
    };
    run_cases(cases);
}

// Pictures with an alpha channel: kept where the encoder has one (VP9 in .webm, PNG), and where
// it has none the note says so and the output is opaque, as the note says.
TEST(RenderTruth, AlphaKeptWhereTheEncoderHasIt)
{
    // Makes three 32x24 RGBA pictures whose alpha is eight times the column, 0 to 248, so no pixel
    // is fully opaque and a wholly 0xff alpha can only mean the channel was dropped.
    auto rgba_pictures = [](const fs::path& d) {
        ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10", "-frames:v", "3", "-vf",
                   "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*8'", "@f%02d.png"});
    };
    const std::vector<Case> cases{
        {"VP9 in .webm",
         rgba_pictures,
         {"f%02d.png", "out.webm"},
         0,
         {},
         {"alpha"},
         [](const fs::path& d) {
             // Reads the alpha plane of every picture in the numbered PNG set, in order.
             const std::string in = alpha_of(d / "f%02d.png");
             // Reads the WebM through the libvpx-vp9 decoder, the one that returns the alpha VP9
             // stores beside the picture.
             const std::string out = alpha_of(d / "out.webm", "libvpx-vp9");
             // Equal sizes first, so the loop below cannot index past the shorter string.
             ASSERT_EQ(in.size(), out.size());
             for (size_t i = 0; i < in.size(); i++) {
                 // VP9 is lossy, so each alpha byte may differ by up to 4. The first pixel out of
                 // range stops the case and names its index.
                 ASSERT_NEAR(static_cast<unsigned char>(in[i]), static_cast<unsigned char>(out[i]),
                             4)
                     << "pixel " << i;
             }
         }},
        {"PNG set",
         rgba_pictures,
         {"f%02d.png", "m%02d.png"},
         0,
         {},
         {"alpha"},
         [](const fs::path& d) {
             // PNG out keeps four channels.
             EXPECT_EQ(probe(d / "m01.png", "v:0", "stream=pix_fmt"), "rgba");
             // PNG is lossless, so the alpha must match byte for byte.
             EXPECT_EQ(alpha_of(d / "m%02d.png"), alpha_of(d / "f%02d.png"));
         }},
        {"GIF: 256 colours and no alpha, said as it is",
         rgba_pictures,
         {"f%02d.png", "out.gif"},
         0,
         {"note: 8-bit pictures encoded at 2-3-3 bits (red-green-blue: 256 colours, rgb8)",
          "note: the alpha channel is left out: gif encodes the pictures as rgb8, which has none "
          "(every pixel is opaque)"},
         {"encoded at 2 bits:"},
         [](const fs::path& d) {
             // An empty alpha would make the check below pass vacuously.
             const std::string alpha = alpha_of(d / "out.gif");
             ASSERT_FALSE(alpha.empty());
             // Every byte 0xff: fully opaque, as the note says, even though no input pixel was.
             EXPECT_EQ(alpha, std::string(alpha.size(), '\xff'));
         }},
    };
    run_cases(cases);
}

// The notes and warnings about streams and ends, each against the output it describes.
TEST(RenderTruth, EveryNoteTrueOfTheOutput)
{
    // Ten frames at 25 fps in a .mov carrying a timecode of 10:00:00:00, which ffmpeg writes as a
    // timecode data stream.
    auto timecoded = video("25", "10", {"-timecode", "10:00:00:00", "-c:v", "libx264"}, "in.mov");
    // In the cases without an output extension or with a frame-number width too large, the tool
    // fails with status 1 or 2. Its message must not show an empty quoted name or a raw "stoul"
    // error, and no output may be written.
    const std::vector<Case> cases{
        {"a timecode track into .mov: written anew, not left out",
         timecoded,
         {"in.mov", "out.mov"},
         0,
         {"note: data stream 1 (timecode track, 10:00:00:00) is written anew by the mov muxer"},
         {"left out"},
         [](const fs::path& d) {
             // The data stream must carry the tmcd tag and the same timecode, both returned by one
             // probe, one per line.
             EXPECT_EQ(probe(d / "out.mov", "d", "stream=codec_tag_string:stream_tags=timecode"),
                       "tmcd\n10:00:00:00");
         }},
        {"a timecode track into .mkv: the tag kept",
         timecoded,
         {"in.mov", "out.mkv"},
         0,
         {"note: data stream 1 (timecode track, 10:00:00:00) is left out: matroska files cannot "
          "hold it; the video stream keeps its timecode as a tag"},
         {},
         [](const fs::path& d) {
             // An empty result means the .mkv has no data stream at all.
             EXPECT_EQ(probe(d / "out.mkv", "d", "stream=index"), "");
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream_tags=timecode"), "10:00:00:00");
         }},
        {"an output name without an extension",
         video("25", "5", x264, "in.mp4"),
         {"in.mp4", "out"},
         1,
         {"vlptv: cannot write out: the name has no extension to choose the format by (name the "
          "output with one it writes: .mp4, .mkv"},
         {"\"\""},
         [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "out")); }},
        {"a frame number width no number fills: a usage error",
         video("25", "5", x264, "in.mp4"),
         {"in.mp4", "m%99999999999999999999d.png"},
         2,
         {"vlptv: the output name m%99999999999999999999d.png asks for frame numbers of "
          "99999999999999999999 digits in %99999999999999999999d: at most 20",
          "usage: vlptv render"},
         {"stoul"},
         [](const fs::path& d) { EXPECT_EQ(test::listing(d).size(), 2u); }},
        {"an .mkv whose audio runs on after its 16 frames",
         [](const fs::path& d) {
             // Sixteen frames at 25 fps last 0.64 s, while the sine lasts 1.73 s, so the audio
             // runs on about 1.09 s past the last picture.
             ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "16",
                        "-c:v", "ffv1", "@v.mkv"});
             ffmpeg(d, {"-f", "lavfi", "-i", "sine=duration=1.73", "@a.wav"});
             // Both streams are copied into one .mkv, keeping each one's own length.
             ffmpeg(d, {"-i", "@v.mkv", "-i", "@a.wav", "-map", "0", "-map", "1", "-c", "copy",
                        "@in.mkv"});
         },
         {"in.mkv", "out.mkv"},
         0,
         {},
         {"come after the last picture", "cut"},
         [](const fs::path& d) {
             // The video keeps its 16 frames: its end is not stretched to the audio's, and no cut
             // is reported.
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream=nb_read_frames", true), "16");
         }},
        {"a stream-copied cut of an .mp4, as decoded: every picture, none missing",
         [](const fs::path& d) {
             // With a keyframe every 30 frames at 25 fps, keyframes fall every 1.2 s, so 1.5 s
             // falls between keyframes.
             ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "100",
                        "-c:v", "libx264", "-g", "30", "@long.mp4"});
             // A stream-copied cut at 1.5 s has to start from an earlier keyframe. The .mp4 then
             // holds pictures its timing places before its start.
             ffmpeg(d, {"-ss", "1.5", "-i", "@long.mp4", "-t", "2", "-c", "copy", "@in.mp4"});
         },
         {"--numbering", "decoded", "in.mp4", "out.mkv"},
         0,
         {},
         {"warning: in.mp4", "frames its container counts", "left out"},
         [](const fs::path& d) {
             // With decoded numbering, the output must keep every picture ffmpeg reads from the
             // cut.
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream=nb_read_frames", true),
                       probe(d / "in.mp4", "v:0", "stream=nb_read_frames", true));
         }},
        {"an .mpg rendered into .mpg: no damage named where ffmpeg decodes cleanly",
         [](const fs::path& d) {
             // Four seconds of 320x240 test pattern with a sine tone, written with ffmpeg's
             // default .mpg encoders.
             ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                        "sine", "-t", "4", "@in.mpg"});
         },
         {"in.mpg", "out.mpg"},
         0,
         {},
         {"damaged"},
         [](const fs::path& d) {
             // At "-v error", ffmpeg prints nothing if the output decodes without error. The
             // "file:" prefix makes the path be read only as a file.
             EXPECT_EQ(test::run_program({"ffmpeg", "-v", "error", "-i",
                                          "file:" + (d / "out.mpg").string(), "-f", "null", "-"}),
                       "");
         }},
    };
    run_cases(cases);
}

// Ctrl-C during a render: its parent sees it killed by Ctrl-C, a line says so, and nothing of
// the output is left.
TEST(RenderTruth, InterruptedRenderSaysSo)
{
    test::TempDir dir;
    // 400 frames at 640x480 keep the render running long enough to be interrupted partway.
    ffmpeg(dir.path(), {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-frames:v", "400",
                        "-c:v", "libx264", "@in.mp4"});
    // A regions file for --regions, written before the listing so it counts as part of the
    // starting directory.
    test::put(dir / "r.dat", std::string(160000, '\0'));
    // Taken before the render. The listing at the end must match it once err.txt is removed.
    const std::vector<std::string> before = test::listing(dir.path());
    std::vector<std::string> args{VLPTV_TOOL, "render", "--regions", "r.dat", "in.mp4", "out.mkv"};
    // The char pointers point into args' own strings, so args must outlive posix_spawn. The array
    // ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const fs::path err = dir / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs inside the temporary directory, so its relative names resolve there. The _np
    // call is a glibc extension.
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard output is discarded, and standard error goes to err.txt so the stop message can be
    // read afterwards.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VLPTV_TOOL, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait for the temporary output to grow, then interrupt.
    bool started = false;
    // Polls every 50 ms, at most 600 times (30 s), for a non-empty file whose name begins with
    // ".out". This is the render's temporary output growing.
    for (int i = 0; i < 600 && !started; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 only matches at the start, so this is a prefix test.
            if (name.rfind(".out", 0) == 0 && e.is_regular_file() && fs::file_size(e.path()) > 0) {
                started = true;
            }
        }
    }
    ASSERT_TRUE(started);
    // SIGINT is the signal Ctrl-C sends.
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must end killed by SIGINT itself, not exit with a status, so its parent sees the
    // interrupt.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_NE(test::slurp(err).find(
                  "vlptv: stopped by SIGINT (Ctrl-C): the outputs not complete are removed"),
              std::string::npos)
        << test::slurp(err);
    // err.txt was created for this test, so it goes before the listings are compared.
    fs::remove(err);
    EXPECT_EQ(test::listing(dir.path()), before);
}

} // namespace
