// Speed of vlptv track's engine: frames per second through both trackers forward and backward
// between keyframes 60 frames apart, with every box checked against the keyframes' looks, on a
// 1280 x 720 clip scaled to 640 x 360 for the trackers (as the reader hands it over), on one
// thread and on all cores; and the frame store's cost per frame (the copy and the histogram
// that finds cuts).
//
// The same on real footage (OpenCV's street clip scaled to 1280 x 720, keyframes every 60 frames
// on a man walking): the engine whole and with one piece of its work left out at a time, and the
// reference, one bare CSRT tracker through the same frames.
//
// bench_track --write-clip NAME FILE writes a clip of the benchmarks as a video file and prints
// the --key options for it, for timing the whole command (bench/track_before_after.py,
// bench/track_speed.py): NAME is "1280x720" (the engine's clip), "street720" (the street clip)
// or "lookalike" (the look-alike fixture, 640 x 360).
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/track_clips.h"
#include "tools/cli/video_frames.h"
#include "tools/track/engine.h"
#include "tools/track/tracker.h"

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

// Real footage: OpenCV's street clip (vtest.avi, 768 x 576) scaled to 1280 x 720 as a camera of
// that size would give it, its first 241 frames handed to the store at 640 x 360 as the reader
// does; keyframes every 60 frames on one man walking (boxes drawn by eye, 1280 x 720 pixels).
const char* const street_clip = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
const std::vector<Anchor>& street_keys()
{
    static const std::vector<Anchor> keys = {{0, Box(423, 273, 47, 110), true, 0},
                                             {60, Box(622, 204, 54, 126), true, 0},
                                             {120, Box(617, 216, 48, 108), true, 0},
                                             {180, Box(831, 279, 57, 110), true, 0},
                                             {240, Box(751, 311, 52, 129), true, 0}};
    return keys;
}

// The street clip's first 241 frames at 1280 x 720 (empty when opencv-doc is not installed).
const std::vector<cv::Mat>& street_frames()
{
    static const std::vector<cv::Mat> frames_720p = [] {
        std::vector<cv::Mat> big;
        try {
            tools::VideoFrames video(street_clip, tools::ReadOptions{});
            video.read(cv::Size(1280, 720), [&](int, const cv::Mat& bgr) {
                big.push_back(bgr.clone());
                return big.size() < frames;
            });
        } catch (const std::exception&) {
            big.clear();
        }
        if (big.size() < frames) {
            big.clear();
        }
        return big;
    }();
    return frames_720p;
}

// The street clip's store, or null when opencv-doc is not installed.
const FrameStore* street_store()
{
    static const std::unique_ptr<FrameStore> s = []() -> std::unique_ptr<FrameStore> {
        if (street_frames().empty()) {
            return nullptr;
        }
        auto store =
            std::make_unique<FrameStore>(cv::Size(1280, 720), cv::Size(640, 360), 0, frames - 1);
        cv::Mat small;
        for (const cv::Mat& f : street_frames()) {
            cv::resize(f, small, cv::Size(640, 360), 0, 0, cv::INTER_AREA); // as the reader does
            store->add(small);
        }
        return store;
    }();
    return s.get();
}

// The engine on the street clip with one piece of its work left out (range 1: 0 none, 1 the
// second tracker, 2 the looks, 3 the outline, 4 the forward-backward check), on all cores:
// what each piece costs.
void Engine_street720_keys60(benchmark::State& state)
{
    const FrameStore* s = street_store();
    if (s == nullptr) {
        state.SkipWithError("no vtest.avi: apt-get install opencv-doc");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    const int opencv_threads = cv::getNumThreads();
    if (threads == 1) {
        cv::setNumThreads(1);
    }
    EngineOptions options;
    options.threads = threads;
    switch (state.range(1)) {
    case 1:
        options.second.clear();
        break;
    case 2:
        options.looks = false;
        break;
    case 3:
        options.outlines = false;
        break;
    case 4:
        options.check_rules.frames = 0;
        break;
    default:
        break;
    }
    for (auto _ : state) {
        EngineResult r = run_engine(*s, street_keys(), options);
        benchmark::DoNotOptimize(r.frames.data());
    }
    cv::setNumThreads(opencv_threads);
    state.counters["fps"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
}
BENCHMARK(Engine_street720_keys60)
    ->ArgNames({"threads", "without"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(Engine_street720_keys60)
    ->ArgNames({"threads", "without"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 3})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// The reference: one tracker alone over the same 241 frames, from the first keyframe forward
// (range: 0 CSRT, 1 MedianFlow), on one thread.
void Bare_street720(benchmark::State& state)
{
    const FrameStore* s = street_store();
    if (s == nullptr) {
        state.SkipWithError("no vtest.avi: apt-get install opencv-doc");
        return;
    }
    const int opencv_threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const Box start = s->to_tracker(street_keys().front().box);
    const cv::Rect box(cv::Rect2d(start.x, start.y, start.width, start.height));
    for (auto _ : state) {
        std::unique_ptr<Tracker> t = opencv_tracker(state.range(0) == 0 ? "csrt" : "medianflow");
        t->init(0, s->frame(0), box);
        for (int n = 1; n < frames; n++) {
            benchmark::DoNotOptimize(t->update(n, s->frame(n)));
        }
    }
    cv::setNumThreads(opencv_threads);
    state.counters["fps"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Bare_street720)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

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
    } else if (name == "street720") {
        if (street_frames().empty()) {
            std::fprintf(stderr, "bench_track: no %s (apt-get install opencv-doc)\n", street_clip);
            return false;
        }
        c.size = cv::Size(1280, 720);
        c.frames = street_frames();
        for (const Anchor& a : street_keys()) {
            keys.push_back(a.frame);
        }
        c.truth.resize(c.frames.size());
        for (const Anchor& a : street_keys()) {
            c.truth[static_cast<size_t>(a.frame)] = a.box;
        }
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
