#include "tools/edit/track_adapter.h"

#include <thread>

#include "tools/track/engine.h"
#include "tools/track/entries.h"
#include "tools/track/frame_store.h"

namespace tools::edit {
using namespace tracking;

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

    const cv::Size tracker = tracker_size_for(picture);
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
    flag_large_boxes(result, first, table, picture);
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
    for (size_t i = 0; i < result.frames.size() && i < out.flags.size(); i++) {
        if (result.frames[i].flags != 0) {
            out.flags[i] = flag_names(result.frames[i].flags);
        }
    }
    return out;
}

} // namespace tools::edit
