/*
 * Gathers the user's keyframes from the --key boxes and, when a keys table is given, from its
 * entries that have an effect. Each is checked against the video's length, the tracked range and
 * the picture, and the list comes back in frame order. A std::map keyed by frame both sorts the
 * keyframes and catches a frame given twice. anchors_of works on that sorted list, so its settings
 * indices follow frame order.
 */
#include "tools/track/keyframes.h"

#include <map>

#include "tools/common/failure.h"
#include "tools/tables/limits.h"

namespace tools::tracking {

namespace {

// Builds an enabled entry from a --key box plus the request's cell, blur level and effects, each
// narrowed to int16_t.
REGION entry_of(const TrackKey& k, const TrackRequest& r)
{
    return REGION{static_cast<int16_t>(k.x),     static_cast<int16_t>(k.y),
                  static_cast<int16_t>(k.width), static_cast<int16_t>(k.height),
                  static_cast<int16_t>(r.cell),  static_cast<int16_t>(r.blur_level),
                  REGION_ENABLE | r.effects};
}

// A box partly outside the picture passes: 630,10,20,20 on a 640x480 picture keeps a 10x20
// overlap.
void check_box(const Keyframe& k, cv::Size picture)
{
    const REGION& e = k.entry;
    const std::string where = "keyframe " + std::to_string(k.frame) + " (" + k.origin + ")";
    if (e.width <= 0 || e.height <= 0) {
        throw Failure(where + ": the box " + std::to_string(e.x) + "," + std::to_string(e.y) + "," +
                      std::to_string(e.width) + "," + std::to_string(e.height) + " has zero size");
    }
    const cv::Rect box(e.x, e.y, e.width, e.height);
    // The intersection is empty only when no pixel of the box lies inside the picture.
    if ((box & cv::Rect(0, 0, picture.width, picture.height)).area() == 0) {
        throw Failure(where + ": the box " + std::to_string(e.x) + "," + std::to_string(e.y) + "," +
                      std::to_string(e.width) + "," + std::to_string(e.height) +
                      " lies outside the " + std::to_string(picture.width) + "x" +
                      std::to_string(picture.height) + " picture");
    }
}

} // namespace

std::vector<Keyframe> collect_keyframes(const TrackRequest& request, const Table* keys_table,
                                        cv::Size picture, int frames, int first, int last,
                                        int* left_out)
{
    // Keyed by frame, so iteration later yields ascending frames and emplace reports a repeated
    // frame.
    std::map<int, Keyframe> keys;
    const auto outside_video = [&](int frame, const std::string& origin) {
        return Failure("keyframe " + std::to_string(frame) + " (" + origin +
                       ") is outside the video, which has frames 0-" + std::to_string(frames - 1));
    };
    for (const TrackKey& k : request.keys) {
        if (k.frame >= frames) {
            throw outside_video(k.frame, "--key");
        }
        // Unlike table entries, a --key outside first..last is an error rather than skipped.
        if (k.frame < first || k.frame > last) {
            throw Failure("keyframe " + std::to_string(k.frame) +
                          " (--key) is outside the frames tracked, " + std::to_string(first) + "-" +
                          std::to_string(last));
        }
        // --key entries go in first, so a table entry on the same frame is reported as given by
        // both.
        if (!keys.emplace(k.frame, Keyframe{k.frame, entry_of(k, request), "--key"}).second) {
            throw Failure("keyframe " + std::to_string(k.frame) + " is given twice by --key");
        }
    }
    int skipped = 0;
    if (keys_table != nullptr) {
        // The table's index is the frame number.
        for (int n = 0; n < static_cast<int>(keys_table->size()); n++) {
            const REGION& e = (*keys_table)[static_cast<size_t>(n)];
            // The editor fills every entry on opening a video with the controls of that moment
            // (enabled, no effect); the entries the user placed are those with an effect.
            if (!masks(e)) {
                continue;
            }
            if (n >= frames) {
                throw outside_video(n, request.keys_from);
            }
            // Out-of-range table entries are only counted and reported through left_out.
            if (n < first || n > last) {
                skipped++;
                continue;
            }
            if (!keys.emplace(n, Keyframe{n, e, request.keys_from}).second) {
                throw Failure("keyframe " + std::to_string(n) +
                              " is given twice: by --key and by " + request.keys_from);
            }
        }
    }
    if (left_out != nullptr) {
        *left_out = skipped;
    }
    std::vector<Keyframe> list;
    // Boxes are checked after both sources are merged, so each message names the keyframe's own
    // origin.
    for (auto& [frame, k] : keys) {
        check_box(k, picture);
        list.push_back(k);
    }
    return list;
}

std::vector<Anchor> anchors_of(const std::vector<Keyframe>& keyframes)
{
    std::vector<Anchor> anchors;
    for (size_t i = 0; i < keyframes.size(); i++) {
        const REGION& e = keyframes[i].entry;
        // The settings are the keyframe's position in the sorted list: keyframes on frames 10 and
        // 40 give settings 0 and 1.
        anchors.push_back(Anchor{keyframes[i].frame, Box(e.x, e.y, e.width, e.height), true,
                                 static_cast<int>(i)});
    }
    return anchors;
}

} // namespace tools::tracking
