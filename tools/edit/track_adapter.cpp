#include "tools/edit/track_adapter.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "tools/track/engine.h"
#include "tools/track/track.h"

namespace tools::edit {
namespace {

using namespace tracking;

// The size vlptv track tracks at: the long side at most 640 pixels, never enlarged, even
// sides (the same rule as the track command's).
cv::Size tracker_size(cv::Size video)
{
    const double scale = std::min(1.0, 640.0 / std::max(video.width, video.height));
    const auto side = [&](int v) {
        return std::max(2, static_cast<int>(std::lround(v * scale / 2)) * 2);
    };
    return cv::Size(side(video.width), side(video.height));
}

} // namespace

TrackedStretch track_stretch(const TrackWork& work, cv::Size picture, const ReadStretch& read,
                             const Report& report)
{
    const int first = work.first, last = work.last;
    std::vector<Keyframe> keyframes;
    std::vector<Anchor> anchors;
    for (const auto& [n, entry] : work.keyframes) {
        anchors.push_back(Anchor{n, Box(entry.x, entry.y, entry.width, entry.height), true,
                                 static_cast<int>(keyframes.size())});
        keyframes.push_back(Keyframe{n, entry, "keyframe"});
    }

    const cv::Size tracker = tracker_size(picture);
    FrameStore store(picture, tracker, first, last);
    std::thread reader([&] {
        try {
            read(first, last, tracker, [&](int, const cv::Mat& bgr) { store.add(bgr); });
        } catch (const FrameStore::Cancelled&) {
        } catch (...) {
            store.fail(std::current_exception());
        }
    });
    // The engine's progress comes on this thread while its workers run: a stop is passed on to
    // the frame store (the runs end), never thrown through the engine.
    bool cancelled = false;
    EngineResult result;
    try {
        result = run_engine(store, anchors, EngineOptions{}, [&](int done, int total) {
            if (cancelled) {
                return;
            }
            try {
                report(done, total);
            } catch (const Cancelled&) {
                cancelled = true;
                store.cancel();
            }
        });
    } catch (...) {
        store.cancel();
        reader.join();
        if (cancelled) {
            throw Cancelled{};
        }
        throw;
    }
    store.cancel(); // a reader still going has nothing more to give
    reader.join();
    if (cancelled) {
        throw Cancelled{};
    }

    const REGION defaults = keyframes.empty() ? REGION{} : keyframes.front().entry;
    const Table table = build_table(result, first, keyframes, defaults, work.margin, picture,
                                    Table(REGION_TABLE_SIZE, REGION{}));
    TrackedStretch out;
    out.first = first;
    out.last = last;
    out.flags.assign(static_cast<size_t>(last - first + 1), "");
    for (size_t i = 0; i < result.frames.size(); i++) {
        const int n = first + static_cast<int>(i);
        if (result.frames[i].reached && !result.frames[i].keyframe && n < REGION_TABLE_SIZE) {
            out.entries.emplace_back(n, table[static_cast<size_t>(n)]);
        }
    }
    for (const FrameRun& run : flagged_runs(result, first)) {
        for (int n = std::max(run.first, first); n <= std::min(run.last, last); n++) {
            out.flags[static_cast<size_t>(n - first)] = run.what;
        }
    }
    return out;
}

} // namespace tools::edit
