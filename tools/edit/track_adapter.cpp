#include "tools/edit/track_adapter.h"

#include <algorithm>
#include <thread>

#include "tools/track/engine.h"
#include "tools/track/entries.h"
#include "tools/track/frame_store.h"

namespace tools::edit {
using namespace tracking;

// The frames the engine tracks from these keyframes if no run ends early: each frame between
// two keyframes twice (forward from the one before, backward from the one after), each frame
// before the first or after the last once, the keyframes not at all. The engine counts its
// progress out of twice the stretch, which only a stretch with keyframes at both ends reaches:
// the page's bar stood still at a third and jumped to the end.
int frames_to_track(const TrackWork& work)
{
    std::vector<int> keys;
    for (const auto& [n, entry] : work.keyframes) {
        keys.push_back(n);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.empty()) {
        return 1;
    }
    int total = (keys.front() - work.first) + (work.last - keys.back());
    for (size_t i = 1; i < keys.size(); i++) {
        total += 2 * (keys[i] - keys[i - 1] - 1);
    }
    return std::max(total, 1);
}

TrackedStretch track_stretch(const TrackWork& work, cv::Size picture, const ReadStretch& read,
                             const Report& report)
{
    const int expected = frames_to_track(work);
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
        result = run_engine(store, anchors, EngineOptions{}, [&](int done, int) {
            if (cancelled) {
                return;
            }
            try {
                report(std::min(done, expected), expected);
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
    flag_outgrown_boxes(result, first, table, picture);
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
