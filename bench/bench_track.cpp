// Speed of vlptv track's engine: frames per second through both trackers forward and backward
// between keyframes 60 frames apart, with every box checked against the keyframes' looks, on a
// 1280 x 720 clip scaled to 640 x 360 for the trackers (as the reader hands it over), on one
// thread and on all cores; and the frame store's cost per frame (the copy and the histogram
// that finds cuts).
//
// bench_track --write-clip NAME FILE writes a clip of the benchmarks as a video file and prints
// the --key options for it, for timing the whole command (bench/track_before_after.py): NAME is
// "1280x720" (the engine's clip) or "lookalike" (the look-alike fixture, 640 x 360).
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/track_clips.h"
#include "tools/cli/video_frames.h"
#include "tools/track/engine.h"

namespace {

using namespace tools::tracking;

constexpr int frames = 241; // keyframes at 0, 60, 120, 180, 240

const test::Clip& clip()
{
    static const test::Clip c = [] {
        test::PatchPlan plan = test::moderate_plan();
        plan.size = cv::Size(1280, 720);
        plan.frames = frames;
        plan.patch = cv::Size(128, 96);
        const auto path = plan.path;
        plan.path = [path](int t) { return path(t % 181) * (4.0 / 3.0); };
        plan.cut = -1;
        return test::patch_clip(plan);
    }();
    return c;
}

const FrameStore& store()
{
    static const std::unique_ptr<FrameStore> s = test::store_of(clip());
    return *s;
}

void Engine_1280x720_keys60(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    std::vector<Anchor> keys;
    for (int f = 0; f < frames; f += 60) {
        keys.push_back(Anchor{f, Box(cv::Rect(clip().truth[static_cast<size_t>(f)])), true, 0});
    }
    const FrameStore& s = store();
    // One thread means one: OpenCV's own parallel loops inside CSRT too.
    const int opencv_threads = cv::getNumThreads();
    if (threads == 1) {
        cv::setNumThreads(1);
    }
    EngineOptions options;
    options.threads = threads;
    for (auto _ : state) {
        EngineResult r = run_engine(s, keys, options);
        benchmark::DoNotOptimize(r.frames.data());
    }
    cv::setNumThreads(opencv_threads);
    state.counters["fps"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
}
BENCHMARK(Engine_1280x720_keys60)
    ->Arg(1)
    ->Arg(0) // all cores
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

void FrameStoreAdd_640x360(benchmark::State& state)
{
    cv::Mat scaled;
    cv::resize(clip().frames[0], scaled, cv::Size(640, 360), 0, 0, cv::INTER_AREA);
    const int n = 200;
    for (auto _ : state) {
        FrameStore s(cv::Size(1280, 720), cv::Size(640, 360), 0, n - 1);
        for (int i = 0; i < n; i++) {
            s.add(scaled);
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(FrameStoreAdd_640x360)->Unit(benchmark::kMillisecond);

// Writes the named clip to path and prints its --key options; false for an unknown name.
bool write_clip(const std::string& name, const std::string& path)
{
    test::Clip c;
    std::vector<int> keys;
    if (name == "1280x720") {
        c = clip();
        keys = {0, 60, 120, 180, 240};
    } else if (name == "lookalike") {
        const test::Fixture f = test::lookalike_crossing();
        c = f.clip;
        keys = f.key_frames;
    } else {
        return false;
    }
    const std::unique_ptr<PictureSink> video = tools::open_bgr_video(path, path, c.size, 30);
    for (const cv::Mat& frame : c.frames) {
        video->write(frame);
    }
    video->finish();
    for (const int k : keys) {
        const cv::Rect box(c.truth[static_cast<size_t>(k)]);
        std::printf("--key %d:%d,%d,%d,%d ", k, box.x, box.y, box.width, box.height);
    }
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--write-clip") == 0) {
        if (!write_clip(argv[2], argv[3])) {
            std::fprintf(stderr, "bench_track: no clip named %s\n", argv[2]);
            return 2;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
