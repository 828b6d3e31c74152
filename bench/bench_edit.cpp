// Speed of vlptv edit's frames at 1920 x 1080: the next frame (the user steps forward) and a
// random frame (the user jumps), each as the server makes it for the page (decoded by the
// random-access reader, converted, JPEG-encoded), and the preview through the plug-in; with no
// cache to help. The references, measured in the same run: the sequential reader decoding the
// next frame of the same file, which is what any player pays per frame, and decoding one whole
// group of pictures (60 frames) with it, which is what a player pays to show a frame it has to
// seek to.
//
// Two clips of 600 frames (20 s at 30 frames per second, H.264, B-frames): keyframes every 2 s,
// as phones write them, and every 250 frames, x264's default.
//
// Then the frames as the page now asks for them, at 768 x 576 and 1920 x 1080: the next frame
// when the server has made it ready ahead (the request after the previous one, once the
// frames ahead are made), a frame seen before (from the kept pictures), and a seek to a frame
// not seen, each at the full width and at the width the page shows (960 pixels, or the video's
// own when smaller).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <random>
#include <tuple>

#include "tests/support/process.h"
#include "tools/edit/video_media.h"
#include "tools/tables/table.h"
#include "tools/video/reader.h"

namespace {

namespace fs = std::filesystem;

const std::string& clip(int gop, int width = 1920, int height = 1080)
{
    static std::map<std::tuple<int, int, int>, std::string> made;
    auto it = made.find({gop, width, height});
    if (it == made.end()) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const fs::path path =
            fs::temp_directory_path() / ("vlptv-bench-edit-" + std::to_string(gop) +
                                         (width == 1920 ? std::string() : "-" + size) + ".mp4");
        if (!fs::exists(path)) {
            test::run_program({"ffmpeg",
                               "-v",
                               "error",
                               "-y",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc2=size=" + size + ":rate=30:duration=20",
                               "-vf",
                               "noise=alls=12:allf=t",
                               "-c:v",
                               "libx264",
                               "-preset",
                               "veryfast",
                               "-bf",
                               "3",
                               "-g",
                               std::to_string(gop),
                               "-pix_fmt",
                               "yuv420p",
                               "file:" + path.string()});
        }
        it = made.emplace(std::make_tuple(gop, width, height), path.string()).first;
    }
    return it->second;
}

// The server's media with no picture kept for a second request.
std::unique_ptr<tools::edit::VideoMedia> uncached(int gop)
{
    return std::make_unique<tools::edit::VideoMedia>(clip(gop), tools::ReadOptions{}, "unused.dat",
                                                     0, 0);
}

void NextFrame_1080p(benchmark::State& state)
{
    const auto media = uncached(static_cast<int>(state.range(0)));
    int n = 100;
    media->frame_jpeg(n, 0); // the jump there is not part of it
    for (auto _ : state) {
        benchmark::DoNotOptimize(media->frame_jpeg(++n, 0).size());
    }
}
// 150 steps forward: keyframes passed on the way (every 60 frames) are part of it.
BENCHMARK(NextFrame_1080p)
    ->Arg(60)
    ->Arg(250)
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void RandomSeek_1080p(benchmark::State& state)
{
    const auto media = uncached(static_cast<int>(state.range(0)));
    std::mt19937 random(1);
    std::uniform_int_distribution<int> frame(0, 599);
    for (auto _ : state) {
        benchmark::DoNotOptimize(media->frame_jpeg(frame(random), 0).size());
    }
}
BENCHMARK(RandomSeek_1080p)
    ->Arg(60)
    ->Arg(250)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The media as the editor runs it: pictures kept, frames made ready ahead.
std::unique_ptr<tools::edit::VideoMedia> served(int gop, int width, int height)
{
    return std::make_unique<tools::edit::VideoMedia>(clip(gop, width, height), tools::ReadOptions{},
                                                     "unused.dat");
}

// Args: keyframe interval, video width, video height, the width asked for (0: full).
void NextFrameMadeAhead(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    const auto media = served(static_cast<int>(state.range(0)), width, height);
    const int asked = static_cast<int>(state.range(3));
    int n = 100;
    media->frame_jpeg(n, asked);
    for (auto _ : state) {
        state.PauseTiming();
        media->wait_ahead(); // the user looks at the frame for a moment
        state.ResumeTiming();
        benchmark::DoNotOptimize(media->frame_jpeg(++n, asked).size());
    }
}

void SeenFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    const auto media = served(static_cast<int>(state.range(0)), width, height);
    const int asked = static_cast<int>(state.range(3));
    for (int n = 200; n < 210; n++) {
        media->frame_jpeg(n, asked);
    }
    int n = 200;
    for (auto _ : state) {
        benchmark::DoNotOptimize(media->frame_jpeg(n, asked).size());
        n = n == 209 ? 200 : n + 1;
    }
}

// A jump to a frame not seen (the timeline clicked), the frames ahead of the one before made
// already.
void SeekNotSeen(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    const auto media = served(static_cast<int>(state.range(0)), width, height);
    const int asked = static_cast<int>(state.range(3));
    std::mt19937 random(1);
    std::uniform_int_distribution<int> frame(0, 594);
    for (auto _ : state) {
        state.PauseTiming();
        media->wait_ahead();
        const int n = frame(random);
        state.ResumeTiming();
        benchmark::DoNotOptimize(media->frame_jpeg(n, asked).size());
    }
}

void page_sizes(benchmark::internal::Benchmark* b)
{
    for (const int gop : {60, 250}) {
        b->Args({gop, 768, 576, 0});
        b->Args({gop, 1920, 1080, 0});
        b->Args({gop, 1920, 1080, 960});
    }
    b->ArgNames({"keyframes", "w", "h", "asked"});
}
BENCHMARK(NextFrameMadeAhead)
    ->Apply(page_sizes)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SeenFrame)
    ->Apply(page_sizes)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SeekNotSeen)
    ->Apply(page_sizes)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void Preview_1080p(benchmark::State& state)
{
    const auto media = uncached(60);
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    for (REGION& e : table) {
        e = REGION{400, 200, 300, 300, 8, 3, REGION_ENABLE | REGION_MOSAIC | REGION_BLUR};
    }
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(media->preview_png(n, table).size());
        n = (n + 37) % 600;
    }
}
BENCHMARK(Preview_1080p)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one frame decoded by the sequential reader, as a player pays for it.
void Reference_SequentialDecode_1080p(benchmark::State& state)
{
    auto reader = std::make_unique<tools::VideoReader>(clip(static_cast<int>(state.range(0))),
                                                       tools::ReadOptions{}, false);
    tools::VideoReader::Picture picture;
    for (auto _ : state) {
        if (!reader->next(picture)) {
            state.PauseTiming();
            reader = std::make_unique<tools::VideoReader>(clip(static_cast<int>(state.range(0))),
                                                          tools::ReadOptions{}, false);
            state.ResumeTiming();
            reader->next(picture);
        }
        benchmark::DoNotOptimize(picture.frame.get());
    }
}
BENCHMARK(Reference_SequentialDecode_1080p)
    ->Arg(60)
    ->Arg(250)
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The second reference: 60 frames decoded one after the other from the start of the clip.
void Reference_SequentialGop_1080p(benchmark::State& state)
{
    for (auto _ : state) {
        tools::VideoReader reader(clip(60), tools::ReadOptions{}, false);
        tools::VideoReader::Picture picture;
        for (int i = 0; i < 60 && reader.next(picture); i++) {
            benchmark::DoNotOptimize(picture.frame.get());
        }
    }
}
BENCHMARK(Reference_SequentialGop_1080p)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
