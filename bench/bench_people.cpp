// Speed of vlptv track --faces: frames per second through the people tracker (faces found every
// k-th frame, in parallel; tracks between) on the two people of the tests, a 640 x 360 clip made
// from real photographs scaled up to 1280 x 720 and handed to the store at 640 x 360 as the
// reader does; against the single track of faces that --faces ran before (the engine with its
// face finder). Arguments: frames between scans, threads (0: all cores). And each face detector
// alone on one thread (BlazeFace, the cascades, both as --faces runs them): its cost per frame,
// the share of the heads shown that it finds (recall) and what it finds where no head is (false
// detections per 100 frames).
//
// bench_people --write-clip FILE writes the 1280 x 720 clip as a video file, for timing the
// whole command (vlptv track FILE out.dat --faces).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/track_people.h"
#include "tools/cli/video_frames.h"
#include "tools/track/engine.h"
#include "tools/track/faces.h"
#include "tools/track/people.h"

namespace {

using namespace tools::tracking;

// The fixture at 1280 x 720, as a camera of that size would see it.
std::vector<cv::Mat> frames_720p()
{
    std::vector<cv::Mat> frames;
    for (const cv::Mat& f : test::two_people_clip().frames) {
        frames.emplace_back();
        cv::resize(f, frames.back(), cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
    }
    return frames;
}

const FrameStore& store()
{
    static const std::unique_ptr<FrameStore> s = [] {
        const std::vector<cv::Mat> frames = frames_720p();
        auto store = std::make_unique<FrameStore>(cv::Size(1280, 720), cv::Size(640, 360), 0,
                                                  static_cast<int>(frames.size()) - 1);
        cv::Mat small;
        for (const cv::Mat& f : frames) {
            cv::resize(f, small, cv::Size(640, 360), 0, 0, cv::INTER_AREA); // as the reader does
            store->add(small);
        }
        return store;
    }();
    return *s;
}

void threads_of(benchmark::State& state, int threads, int frames)
{
    state.counters["fps"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
}

void People_1280x720(benchmark::State& state)
{
    PeopleRules rules;
    rules.detect_every = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const FrameStore& s = store();
    FaceFinder finder;
    for (auto _ : state) {
        PeopleResult r = track_people(s, finder, {}, rules, threads);
        benchmark::DoNotOptimize(r.people.data());
    }
    threads_of(state, threads, s.last() - s.first() + 1);
}
BENCHMARK(People_1280x720)
    ->Args({3, 0})
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({3, 1})
    ->Args({3, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// The same with the cascades alone as the detector (--faces before the network).
void PeopleCascades_1280x720(benchmark::State& state)
{
    PeopleRules rules;
    rules.detect_every = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const FrameStore& s = store();
    FaceFinder finder(std::make_unique<CascadeFaces>());
    for (auto _ : state) {
        PeopleResult r = track_people(s, finder, {}, rules, threads);
        benchmark::DoNotOptimize(r.people.data());
    }
    threads_of(state, threads, s.last() - s.first() + 1);
}
BENCHMARK(PeopleCascades_1280x720)
    ->Args({3, 0})
    ->Args({3, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// The single track --faces ran before: the engine, its trackers and its face finder.
void FacesEngine_1280x720(benchmark::State& state)
{
    const FrameStore& s = store();
    FaceFinder finder;
    EngineOptions options;
    options.faces = &finder;
    for (auto _ : state) {
        EngineResult r = run_engine(s, {}, options);
        benchmark::DoNotOptimize(r.frames.data());
    }
    threads_of(state, 0, s.last() - s.first() + 1);
}
BENCHMARK(FacesEngine_1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The detectors on every frame of the store, one thread: ms per frame, recall, false per 100.
template <typename Find> void detector(benchmark::State& state, Find&& find)
{
    static const test::PeopleClip clip = test::two_people_clip();
    const FrameStore& s = store();
    int shown = 0, found = 0, wrong = 0, frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        shown = found = wrong = frames = 0;
        seconds = 0;
        for (int n = s.first(); n <= s.last(); n++) {
            const cv::Mat frame = s.frame(n);
            const auto start = std::chrono::steady_clock::now();
            const std::vector<Box> faces = find(frame);
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            frames++;
            for (const std::vector<cv::Rect2d>& heads : clip.heads) {
                const cv::Rect2d& head = heads[static_cast<size_t>(n)];
                if (head.area() <= 0) {
                    continue;
                }
                shown++;
                found +=
                    std::any_of(faces.begin(), faces.end(),
                                [&](const Box& f) { return (f & head).area() > 0.5 * f.area(); })
                        ? 1
                        : 0;
            }
            for (const Box& f : faces) {
                wrong += std::none_of(clip.heads.begin(), clip.heads.end(),
                                      [&](const auto& heads) {
                                          return (f & heads[static_cast<size_t>(n)]).area() > 0;
                                      })
                             ? 1
                             : 0;
            }
        }
    }
    state.counters["ms_per_frame"] = frames > 0 ? 1000 * seconds / frames : 0;
    state.counters["recall"] = shown > 0 ? static_cast<double>(found) / shown : 0;
    state.counters["false_per_100"] = frames > 0 ? 100.0 * wrong / frames : 0;
}

void Detector_BlazeFace(benchmark::State& state)
{
    BlazeFace network;
    detector(state, [&](const cv::Mat& f) { return network.find(f); });
}
BENCHMARK(Detector_BlazeFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void Detector_Cascades(benchmark::State& state)
{
    CascadeFaces cascades;
    detector(state, [&](const cv::Mat& f) { return cascades.find(f); });
}
BENCHMARK(Detector_Cascades)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void Detector_Both(benchmark::State& state)
{
    FaceFinder finder;
    detector(state, [&](const cv::Mat& f) { return finder.find_all(f); });
}
BENCHMARK(Detector_Both)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-clip") == 0) {
        const std::unique_ptr<PictureSink> sink =
            tools::open_bgr_video(argv[2], argv[2], cv::Size(1280, 720), 30);
        for (const cv::Mat& f : frames_720p()) {
            sink->write(f);
        }
        sink->finish();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
