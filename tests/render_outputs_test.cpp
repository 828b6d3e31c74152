// vlptv render's outputs as a newcomer names them: what each holds is what render says it wrote,
// and what it cannot write is refused before the work with the reason. Fixtures are made with the
// ffmpeg program.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "region/region.h"
#include "tests/render_cases.h"

namespace {

using namespace render_cases;

// A single picture file holds one frame: a longer video into it is refused before any work (as
// ffmpeg refuses a second picture of the same name), a one-frame video written and counted.
TEST(RenderOutputTruth, OnePictureFileHoldsOneFrame)
{
    std::vector<Case> cases;
    for (const std::string out : {"v.png", "v.bmp", "v.tiff", "v.jpg"}) {
        cases.push_back(
            {"5 frames into " + out,
             video("25", "5", x264, "in.mp4"),
             {"in.mp4", out},
             1,
             {"vlptv: cannot write " + out +
              ": it names one picture file and the "
              "video has 5 frames (name a numbered set, such as v%04d" +
              out.substr(1) + ", for a file per frame)"},
             {"warning", "nothing was masked"},
             [](const fs::path& d) {
                 EXPECT_EQ(test::listing(d), (std::vector<std::string>{"in.mp4", "r.dat"}));
             }});
    }
    cases.push_back({"1 frame into v.png",
                     video("25", "1", x264, "in.mp4"),
                     {"in.mp4", "v.png"},
                     0,
                     {},
                     {"cannot write"},
                     [](const fs::path& d) {
                         EXPECT_EQ(probe(d / "v.png", "v:0", "stream=nb_read_frames", true), "1");
                     }});
    run_cases(cases);
}

// The mean of the alpha bytes of every picture of a video, decoded by decoder.
double alpha_mean(const fs::path& file, const std::string& decoder = "")
{
    const std::string alpha = alpha_of(file, decoder);
    EXPECT_FALSE(alpha.empty()) << file;
    double sum = 0;
    for (const char a : alpha) {
        sum += static_cast<unsigned char>(a);
    }
    return alpha.empty() ? -1 : sum / static_cast<double>(alpha.size());
}

// Pictures with alpha from ProRes 4444 and from VP8/VP9 (whose alpha FFmpeg's own decoders do not
// read): kept wherever the output's encoder has alpha (the alpha plane's mean within 1 of the
// input's), before the depth where the encoder keeps alpha only at 8 bits; where it has none the
// note says so and nothing in the file claims alpha.
TEST(RenderOutputTruth, AlphaKeptFromEveryInputThatHasIt)
{
    const std::string pictures = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*8'";
    auto with_alpha = [=](std::vector<std::string> codec, const std::string& name) {
        return [=](const fs::path& d) {
            std::vector<std::string> args = lavfi("testsrc2=size=32x24:rate=10", "3");
            args.insert(args.end(), {"-vf", pictures});
            args.insert(args.end(), codec.begin(), codec.end());
            args.push_back("@" + name);
            ffmpeg(d, args);
        };
    };
    const auto prores = with_alpha(
        {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}, "in.mov");
    const auto vp9 = with_alpha({"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"}, "in.webm");
    const auto vp8 =
        with_alpha({"-c:v", "libvpx", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0"}, "in.webm");
    auto kept = [](const std::string& in, const std::string& in_decoder, const std::string& out,
                   const std::string& out_decoder) {
        return [=](const fs::path& d) {
            const double before = alpha_mean(d / in, in_decoder);
            EXPECT_GT(before, 16); // the fixture has alpha worth keeping
            EXPECT_NEAR(alpha_mean(d / out, out_decoder), before, 1);
        };
    };
    const std::vector<Case> cases{
        {"ProRes 4444 into .webm: alpha before depth",
         prores,
         {"in.mov", "out.webm"},
         0,
         {"note: 12-bit pictures encoded at 8 bits: libvpx-vp9 keeps the alpha channel only at 8 "
          "bits (yuva420p), as ffmpeg encodes it"},
         {"alpha channel is left out", "takes no deeper samples"},
         kept("in.mov", "", "out.webm", "libvpx-vp9")},
        {"VP9 with alpha into .webm",
         vp9,
         {"in.webm", "out.webm"},
         0,
         {},
         {"alpha"},
         kept("in.webm", "libvpx-vp9", "out.webm", "libvpx-vp9")},
        {"VP8 with alpha into .webm",
         vp8,
         {"in.webm", "out.webm"},
         0,
         {},
         {"alpha"},
         kept("in.webm", "libvpx", "out.webm", "libvpx-vp9")},
        {"VP9 with alpha, lossless",
         vp9,
         {"--lossless", "in.webm", "out.mkv"},
         0,
         {},
         {"alpha"},
         kept("in.webm", "libvpx-vp9", "out.mkv", "")},
        {"VP9 with alpha into .mkv (H.264): said, opaque, no AlphaMode",
         vp9,
         {"in.webm", "out.mkv"},
         0,
         {"note: the alpha channel is left out: libx264 encodes the pictures as yuv420p, which has "
          "none (every pixel is opaque)"},
         {},
         [](const fs::path& d) {
             EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream_tags=alpha_mode"), "");
             EXPECT_EQ(alpha_mean(d / "out.mkv"), 255);
         }},
    };
    run_cases(cases);
}

// Samples deeper than 8 bits kept as deep as the encoder takes them: 12-bit ProRes 4444 into the
// H.264 outputs at 10 bits (this libx264 takes 8 and 10), with a note saying so; 10 bits as they
// are.
TEST(RenderOutputTruth, DepthKeptAsDeepAsTheEncoderTakes)
{
    const auto prores =
        video("10", "3", {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuv444p10le"},
              "in.mov");
    auto pixels = [](const std::string& out, const std::string& format) {
        return
            [=](const fs::path& d) { EXPECT_EQ(probe(d / out, "v:0", "stream=pix_fmt"), format); };
    };
    std::vector<Case> cases;
    for (const std::string out : {"out.mp4", "out.mkv", "out.mov"}) {
        cases.push_back({"12-bit ProRes 4444 into " + out,
                         prores,
                         {"in.mov", out},
                         0,
                         {"note: 12-bit pictures encoded at 10 bits: libx264 takes no deeper "
                          "samples"},
                         {"at 8 bits"},
                         pixels(out, "yuv420p10le")});
    }
    cases.push_back({"10-bit H.264 into .mp4",
                     video("10", "3", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le"}, "in.mkv"),
                     {"in.mkv", "out.mp4"},
                     0,
                     {},
                     {"bits"},
                     pixels("out.mp4", "yuv420p10le")});
    run_cases(cases);
}

// As many frames out as the video has, whatever its container says of its end: FFmpeg's .mkv tags
// a video that starts after the audio (as ffmpeg writes H.264 beside AAC) with its end from the
// file's zero, not its length.
TEST(RenderOutputTruth, FrameCountsEqual)
{
    auto same_count = [](const std::string& in, const std::string& out) {
        return [=](const fs::path& d) {
            const std::string frames = probe(d / in, "v:0", "stream=nb_read_frames", true);
            EXPECT_EQ(probe(d / out, "v:0", "stream=nb_read_frames", true), frames);
        };
    };
    auto with_audio = [](const std::string& offset) {
        return [=](const fs::path& d) {
            ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30", "-frames:v", "30",
                       "-c:v", "libx264", "@v.mkv"});
            ffmpeg(d, {"-f", "lavfi", "-i", "sine=duration=1", "@a.wav"});
            ffmpeg(d, {"-itsoffset", offset, "-i", "@v.mkv", "-i", "@a.wav", "-map", "0:v", "-map",
                       "1:a", "-c:v", "copy", "-c:a", "aac", "@in.mkv"});
        };
    };
    const std::vector<Case> cases{
        {"H.264 beside AAC in .mkv, as ffmpeg writes it",
         with_audio("0"),
         {"in.mkv", "out.mkv"},
         0,
         {},
         {"after the last picture"},
         same_count("in.mkv", "out.mkv")},
        {"the video 0.1 s after the audio",
         with_audio("0.1"),
         {"in.mkv", "out.mkv"},
         0,
         {},
         {"after the last picture"},
         same_count("in.mkv", "out.mkv")},
        {".nut, whose index gives 0.7 s for 8 frames (the last one's start)",
         video("10", "8", {"-c:v", "ffv1"}, "in.nut"),
         {"in.nut", "out.nut"},
         0,
         {},
         {"go on after"},
         same_count("in.nut", "out.nut")},
    };
    run_cases(cases);
}

// A signal while the input is still being opened, before any output exists: said as a later one
// is. The input is a FIFO, so the render is held in its opening until the test has seen it there.
TEST(RenderOutputTruth, EarlySignalIsTold)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        ASSERT_EQ(mkfifo((dir / "in.mkv").c_str(), 0600), 0);
        test::put(dir / "r.dat", std::string(160000, '\0'));
        std::vector<std::string> args{VLPTV_TOOL, "render", "--regions",
                                      "r.dat",    "in.mkv", "out.mkv"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const fs::path err = dir / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, VLPTV_TOOL, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The FIFO opens for writing once the render has opened it for reading.
        int fifo = -1, status = 0;
        bool ended = false;
        while (fifo < 0 && !ended) {
            fifo = open((dir / "in.mkv").c_str(), O_WRONLY | O_NONBLOCK);
            if (fifo < 0) {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_FALSE(ended) << test::slurp(err);
        kill(pid, signal);
        waitpid(pid, &status, 0);
        close(fifo);
        const bool stopped = (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) ||
                             (WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_TRUE(stopped) << status;
        EXPECT_NE(test::slurp(err).find(std::string("vlptv: stopped by ") +
                                        (signal == SIGINT ? "SIGINT (Ctrl-C)" : "SIGTERM")),
                  std::string::npos)
            << test::slurp(err);
        fs::remove(err);
        EXPECT_EQ(test::listing(dir.path()), (std::vector<std::string>{"in.mkv", "r.dat"}));
    }
}

// The pictures of a video as 8-bit RGB, decoded by ffmpeg.
std::string rgb_of(const fs::path& file)
{
    return test::run_program({"ffmpeg", "-v", "error", "-i", "file:" + file.string(), "-f",
                              "rawvideo", "-pix_fmt", "rgb24", "-"});
}

// Motion JPEG written as ffmpeg writes it (full-range yuvj420p, the pictures as they were), in
// every container that holds it; H.263's few picture sizes said before the work.
TEST(RenderOutputTruth, MjpegWrittenAndH263SizesSaidFirst)
{
    auto mjpeg = [](const std::string& in, const std::string& out, const std::string& frames) {
        return [=](const fs::path& d) {
            EXPECT_EQ(probe(d / out, "v:0", "stream=codec_name,pix_fmt,nb_read_frames", true),
                      "mjpeg\nyuvj420p\n" + frames);
            const std::string before = rgb_of(d / in);
            const std::string after = rgb_of(d / out);
            ASSERT_EQ(before.size(), after.size());
            double difference = 0;
            for (size_t i = 0; i < before.size(); i++) {
                difference += std::abs(static_cast<unsigned char>(before[i]) -
                                       static_cast<unsigned char>(after[i]));
            }
            EXPECT_LT(difference / static_cast<double>(before.size()), 4); // not another range
        };
    };
    std::vector<Case> cases{
        {"one frame into .jpg",
         video("10", "1", x264, "in.mp4"),
         {"in.mp4", "v.jpg"},
         0,
         {},
         {"refuses"},
         mjpeg("in.mp4", "v.jpg", "1")},
        {"a numbered .jpg set",
         video("10", "3", x264, "in.mp4"),
         {"in.mp4", "m%02d.jpg"},
         0,
         {},
         {"refuses"},
         [](const fs::path& d) {
             EXPECT_EQ(probe(d / "m03.jpg", "v:0", "stream=codec_name,pix_fmt"), "mjpeg\nyuvj420p");
         }},
        {".mjpeg",
         video("10", "3", x264, "in.mp4"),
         {"in.mp4", "out.mjpeg"},
         0,
         {},
         {"refuses"},
         mjpeg("in.mp4", "out.mjpeg", "3")},
    };
    for (const std::string out : {"out.avi", "out.mkv", "out.mov"}) {
        cases.push_back({"--encoder mjpeg into " + out,
                         video("10", "3", x264, "in.mp4"),
                         {"--encoder", "mjpeg", "in.mp4", out},
                         0,
                         {},
                         {"refuses"},
                         mjpeg("in.mp4", out, "3")});
    }
    cases.push_back({"64x48 into .3gp: H.263's sizes, before the work",
                     video("10", "3", x264, "in.mp4"),
                     {"in.mp4", "out.3gp"},
                     1,
                     {"vlptv: cannot write out.3gp: h263 takes only the picture sizes 128x96, "
                      "176x144, 352x288, 704x576 and 1408x1152, and the video is 64x48 (3gp "
                      "files also hold H.264 and MPEG-4: --encoder libx264)"},
                     {"refuses"},
                     [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "out.3gp")); },
                     {"rendering"}});
    cases.push_back({"176x144 into .3gp",
                     [](const fs::path& d) {
                         ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=10",
                                    "-frames:v", "3", "-c:v", "libx264", "@in.mp4"});
                     },
                     {"in.mp4", "out.3gp"},
                     0,
                     {},
                     {"refuses"},
                     [](const fs::path& d) {
                         EXPECT_EQ(probe(d / "out.3gp", "v:0", "stream=codec_name"), "h263");
                     }});
    run_cases(cases);
}

// Text subtitles a container cannot hold converted into its own subtitle codec, as ffmpeg converts
// them: mov_text into .mkv as ASS, with the same text, styles and times.
TEST(RenderOutputTruth, SubtitlesConvertedWhereTheContainerHasItsOwn)
{
    auto with_subtitles = [](const std::string& codec, const std::string& name) {
        return [=](const fs::path& d) {
            test::put(d / "s.srt", "1\n00:00:00,100 --> 00:00:00,900\nHello <i>there</i>\n\n"
                                   "2\n00:00:01,200 --> 00:00:01,800\nSecond line\n");
            ffmpeg(d,
                   {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=2", "-i", "@s.srt",
                    "-map", "0", "-map", "1", "-c:v", "libx264", "-c:s", codec, "@" + name});
        };
    };
    auto events = [](const fs::path& file) {
        const std::string ass =
            test::run_program({"ffmpeg", "-v", "error", "-i", "file:" + file.string(), "-map",
                               "0:s", "-f", "ass", "-"});
        return ass.substr(std::min(ass.find("Dialogue:"), ass.size()));
    };
    const std::vector<Case> cases{
        {"mov_text into .mkv: ASS",
         with_subtitles("mov_text", "in.mp4"),
         {"in.mp4", "out.mkv"},
         0,
         {"note: subtitle stream 1 (mov_text) is converted to ass: matroska files cannot hold it "
          "as it is; its text and times are kept, its styles as far as ass has them, as ffmpeg "
          "converts it"},
         {"left out"},
         [=](const fs::path& d) {
             EXPECT_EQ(probe(d / "out.mkv", "s", "stream=codec_name"), "ass");
             EXPECT_EQ(events(d / "out.mkv"),
                       "Dialogue: 0,0:00:00.10,0:00:00.90,Default,,0,0,0,,Hello {\\i1}there\r\n"
                       "Dialogue: 0,0:00:01.20,0:00:01.80,Default,,0,0,0,,Second line\r\n");
         }},
        {"mov_text into .mov: copied",
         with_subtitles("mov_text", "in.mp4"),
         {"in.mp4", "out.mov"},
         0,
         {},
         {"subtitle"},
         [](const fs::path& d) {
             EXPECT_EQ(probe(d / "out.mov", "s", "stream=codec_name"), "mov_text");
         }},
        {"SubRip into .mp4, which has no subtitle codec of its own: left out, as said",
         with_subtitles("srt", "in.mkv"),
         {"in.mkv", "out.mp4"},
         0,
         {"note: subtitle stream 1 (subrip) is left out: mp4 files cannot hold it"},
         {},
         [](const fs::path& d) { EXPECT_EQ(probe(d / "out.mp4", "s", "stream=index"), ""); }},
    };
    run_cases(cases);
}

// Messages that say what happened, checked against the output: no output for standard output or a
// pipe (said so, not "no extension"), a table of noise warned of in lines a user can read, the
// pictures a lower --rate leaves out counted, PCM copied into .mxf (not "re-encoded").
TEST(RenderOutputTruth, MessagesSayWhatHappened)
{
    auto audio_md5 = [](const fs::path& file) {
        return test::run_program({"ffmpeg", "-v", "error", "-i", "file:" + file.string(), "-map",
                                  "0:a", "-f", "md5", "-"});
    };
    const std::string pipes = ": render writes files only, not standard output or a pipe (a "
                              "file is written whole, then put in place): name a file, such as "
                              "out.mp4";
    std::vector<Case> cases;
    for (const std::string out : {"-", "/dev/stdout", "pipe:1"}) {
        cases.push_back(
            {"output " + out,
             video("10", "3", x264, "in.mp4"),
             {"in.mp4", out},
             1,
             {"vlptv: cannot write " + out + pipes},
             {"extension"},
             [](const fs::path& d) {
                 EXPECT_EQ(test::listing(d), (std::vector<std::string>{"in.mp4", "r.dat"}));
             },
             {"rendering"}});
    }
    cases.push_back({"a table of noise: its frames in a line a user can read",
                     [](const fs::path& d) {
                         video("10", "3", x264, "in.mp4")(d);
                         std::string noise(160000, '\0');
                         uint32_t x = 12345;
                         for (char& c : noise) {
                             x = x * 1103515245 + 12345;
                             c = static_cast<char>(x >> 24);
                         }
                         test::put(d / "r.dat", noise);
                     },
                     {"in.mp4", "out.mkv"},
                     0,
                     {"warning: the table masks nothing in this video: entries past the video's 3 "
                      "frames would mask, at frames ",
                      " more runs, "},
                     {}});
    cases.push_back({"--rate 20 on 30 frames per second: the pictures left out counted",
                     video("30", "30", x264, "in.mp4"),
                     {"--rate", "20", "in.mp4", "out.mkv"},
                     0,
                     {"warning: in.mp4: 10 of its pictures fall between frames at 20 frames per "
                      "second and are shown in no frame (as ffmpeg -r 20 drops them)"},
                     {},
                     [](const fs::path& d) {
                         EXPECT_EQ(probe(d / "out.mkv", "v:0", "stream=nb_read_frames", true),
                                   "20");
                     }});
    cases.push_back({"--rate 30 on 30 frames per second: every picture shown",
                     video("30", "30", x264, "in.mp4"),
                     {"--rate", "30", "in.mp4", "out.mkv"},
                     0,
                     {},
                     {"shown in no frame"}});
    cases.push_back({"PCM into .mxf: copied",
                     [](const fs::path& d) {
                         ffmpeg(d, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f",
                                    "lavfi", "-i", "sine=sample_rate=48000", "-t", "1", "-c:v",
                                    "libx264", "-c:a", "pcm_s16le", "@in.mov"});
                     },
                     {"in.mov", "out.mxf"},
                     0,
                     {},
                     {"re-encoded", "audio"},
                     [=](const fs::path& d) {
                         EXPECT_EQ(probe(d / "out.mxf", "a", "stream=codec_name"), "pcm_s16le");
                         EXPECT_EQ(audio_md5(d / "out.mxf"), audio_md5(d / "in.mov"));
                     }});
    run_cases(cases);
}

// Two identical tables: the second's effect changes no pixel the first has masked, which its line
// says instead of reading as a miss.
TEST(RenderOutputTruth, IdenticalTablesReadAsNoMiss)
{
    test::TempDir dir;
    video("10", "10", x264, "in.mp4")(dir.path());
    std::vector<REGION> table(REGION_TABLE_SIZE, REGION{});
    for (int f = 0; f < 10; f++) {
        table[f] = REGION{8, 8, 20, 16, 8, 1, REGION_ENABLE | REGION_BLACK};
    }
    const std::string bytes(reinterpret_cast<const char*>(table.data()),
                            table.size() * sizeof(REGION));
    test::put(dir / "a.dat", bytes);
    test::put(dir / "b.dat", bytes);
    const Outcome run = test::vlptv(
        dir.path(), {"render", "--regions", "a.dat", "--regions", "b.dat", "in.mp4", "out.mkv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  a.dat masked 10 of 10 frames\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  b.dat masked 0 of 10 frames; on 10 more its effect changed no "
                           "pixel: what the tables before left was already as it makes it\n"),
              std::string::npos)
        << run.out;
}

// An MPEG-TS with two programs keeps them, with their numbers and names, in a .ts; where the
// container holds no programs a note says they are not kept apart.
TEST(RenderOutputTruth, ProgramsKeptWhereTheContainerHoldsThem)
{
    auto two_programs = [](const fs::path& d) {
        ffmpeg(d, {"-f",       "lavfi",
                   "-i",       "testsrc2=size=64x48:rate=25",
                   "-f",       "lavfi",
                   "-i",       "sine",
                   "-f",       "lavfi",
                   "-i",       "testsrc=size=32x24:rate=25",
                   "-t",       "1",
                   "-map",     "0",
                   "-map",     "1",
                   "-map",     "2",
                   "-c:v",     "mpeg2video",
                   "-c:a",     "mp2",
                   "-program", "title=One:st=0:st=1",
                   "-program", "title=Two:st=2",
                   "@in.ts"});
    };
    auto programs = [](const fs::path& file) {
        return test::run_program({"ffprobe", "-v", "error", "-show_entries",
                                  "program=program_id:program_tags=service_name", "-of", "csv=p=0",
                                  "file:" + file.string()});
    };
    const std::vector<Case> cases{
        {"two programs into .ts",
         two_programs,
         {"in.ts", "out.ts"},
         0,
         {},
         {"programs"},
         [=](const fs::path& d) {
             const std::string kept = programs(d / "out.ts");
             EXPECT_NE(kept.find("1,One,"), std::string::npos) << kept;
             EXPECT_NE(kept.find("2,Two,"), std::string::npos) << kept;
             EXPECT_EQ(kept, programs(d / "in.ts"));
         }},
        {"two programs into .mkv",
         two_programs,
         {"in.ts", "out.mkv"},
         0,
         {"note: the input's 2 programs are not kept apart: matroska files hold no programs "
          "(every stream is written, as one)"},
         {},
         [](const fs::path& d) {
             EXPECT_EQ(
                 test::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                                    "-of", "csv=p=0", "file:" + (d / "out.mkv").string()}),
                 "video\naudio\nvideo,\n\n"); // every stream written
         }},
    };
    run_cases(cases);
}

} // namespace
