/*
 * Turns the engine's per-frame boxes into a region table and flags frames whose written boxes look
 * doubtful. build_table grows each tracked box (joined with the object's outline extent) by a
 * margin that widens with distance from the nearest anchor and with low confidence, and copies
 * cell, blur and flags from the keyframe whose settings the frame takes. The two flag functions
 * then read that finished table.
 */
#include "tools/track/entries.h"

#include <algorithm>
#include <cmath>

#include "tools/tables/limits.h"

namespace tools::tracking {

namespace {

// box grown by mx and my pixels on each side, to whole pixels outward, clipped to the picture.
cv::Rect grown_by(const Box& box, double mx, double my, cv::Size picture)
{
    // floor and ceil round outward, so fractional edges stay covered; a box lying past the picture
    // gives a zero width or height rather than a negative one.
    const int x0 = std::max(0, static_cast<int>(std::floor(box.x - mx)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.y - my)));
    const int x1 = std::min(picture.width, static_cast<int>(std::ceil(box.x + box.width + mx)));
    const int y1 = std::min(picture.height, static_cast<int>(std::ceil(box.y + box.height + my)));
    return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// Frames from n to the nearer of the anchors on either side of it, where frame n (first + i
// of frames) lies between two anchors of one shot: tracked both ways, the two directions bound
// each other's drift. drift_frames for a frame tracked one way only (before the first anchor,
// after the last, or next to a cut).
int frames_from_anchor(int n, int first, const EngineResult& result)
{
    const Anchor* before = nullptr;
    const Anchor* after = nullptr;
    for (const Anchor& a : result.anchors) {
        if (a.frame <= n && (before == nullptr || a.frame > before->frame)) {
            before = &a;
        }
        if (a.frame >= n && (after == nullptr || a.frame < after->frame)) {
            after = &a;
        }
    }
    if (before == nullptr || after == nullptr) {
        return drift_frames;
    }
    // Any cut after the earlier anchor, up to the later one, means the two directions did not
    // meet.
    for (int k = before->frame + 1; k <= after->frame; k++) {
        const size_t i = static_cast<size_t>(k - first);
        if (i < result.frames.size() && (result.frames[i].flags & flag_cut)) {
            return drift_frames;
        }
    }
    // For example, with anchors on 10 and 30 and n 14, this gives min(4, 16), which is 4.
    return std::min(n - before->frame, after->frame - n);
}

} // namespace

cv::Rect grown_box(const Box& box, double margin, cv::Size picture)
{
    return grown_by(box, box.width * margin / 100.0, box.height * margin / 100.0, picture);
}

double drift_share(int frames_from_anchor)
{
    // Ranges from 0.25 at an anchor to 1 at drift_frames or beyond; halfway gives 0.25 + 0.375 =
    // 0.625.
    return 0.25 +
           0.75 * std::clamp(static_cast<double>(frames_from_anchor) / drift_frames, 0.0, 1.0);
}

double frame_margin(double margin, double confidence, int frames_from_anchor)
{
    // Sure: the drift's share; not sure at all: twice the margin, as far from any anchor.
    const double sure = std::clamp(confidence, 0.0, 1.0);
    // For example, margin 20, confidence 0.5 and share 0.625 give 20 × (0.3125 + 1) = 26.25.
    return margin * (sure * drift_share(frames_from_anchor) + 2 * (1 - sure));
}

Box written_box(const Box& tracked, const Extent& extent)
{
    return extent.box ? enclosing(tracked, *extent.box) : tracked;
}

Table build_table(const EngineResult& result, int first, const std::vector<Keyframe>& keyframes,
                  const REGION& defaults, double margin, cv::Size picture, Table base,
                  size_t length)
{
    // base is resized to length, padded with empty entries; frames beyond it are skipped.
    base.resize(length, REGION{});
    const std::vector<Extent> extents = object_extents(result);
    for (size_t i = 0; i < result.frames.size(); i++) {
        const FrameResult& r = result.frames[i];
        const int n = first + static_cast<int>(i);
        if (!r.reached || static_cast<size_t>(n) >= base.size()) {
            continue;
        }
        const REGION& from =
            r.settings >= 0 ? keyframes.at(static_cast<size_t>(r.settings)).entry : defaults;
        if (r.keyframe) {
            base[static_cast<size_t>(n)] = from;
            continue;
        }
        // The margin is a percentage of the tracked box, not of the enclosing one, hence the
        // division by 100.
        const double m =
            frame_margin(margin, r.confidence, frames_from_anchor(n, first, result)) / 100;
        const cv::Rect g =
            grown_by(written_box(r.box, extents[i]), r.box.width * m, r.box.height * m, picture);
        // Only the keyframe's flags within meaningful_flags are kept, and REGION_ENABLE is added,
        // so every tracked frame's entry is enabled.
        base[static_cast<size_t>(n)] = REGION{static_cast<int16_t>(g.x),
                                              static_cast<int16_t>(g.y),
                                              static_cast<int16_t>(g.width),
                                              static_cast<int16_t>(g.height),
                                              from.cell,
                                              from.blur_level,
                                              (from.flags & meaningful_flags) | REGION_ENABLE};
    }
    return base;
}

void flag_large_boxes(EngineResult& result, int first, const Table& table, cv::Size picture)
{
    double largest_anchor = 0;
    for (const Anchor& a : result.anchors) {
        largest_anchor = std::max(largest_anchor, a.box.area());
    }
    for (size_t i = 0; i < result.frames.size(); i++) {
        FrameResult& r = result.frames[i];
        const int n = first + static_cast<int>(i);
        if (!r.reached || r.keyframe || n >= static_cast<int>(table.size())) {
            continue;
        }
        const REGION& e = table[static_cast<size_t>(n)];
        const cv::Rect box =
            cv::Rect(e.x, e.y, e.width, e.height) & cv::Rect(0, 0, picture.width, picture.height);
        // Flagged only when the entry covers over half the picture and the tracked box has grown
        // past 1.5 times the largest anchor's area (or no anchor has area), so an object that was
        // already large at its keyframes is left unflagged.
        const bool grown = largest_anchor <= 0 || r.box.area() > 1.5 * largest_anchor;
        if (2.0 * box.area() > static_cast<double>(picture.area()) && grown) {
            r.flags |= flag_large;
        }
    }
}

void flag_outgrown_boxes(EngineResult& result, int first, const Table& table, cv::Size picture,
                         double left_out)
{
    const Box image(0, 0, picture.width, picture.height);
    const std::vector<Extent> extents = object_extents(result, left_out);
    for (size_t i = 0; i < result.frames.size(); i++) {
        FrameResult& r = result.frames[i];
        const int n = first + static_cast<int>(i);
        if (!extents[i].box || n >= static_cast<int>(table.size())) {
            continue;
        }
        const Box outline = *extents[i].box & image;
        const REGION& e = table[static_cast<size_t>(n)];
        const Box written(e.x, e.y, e.width, e.height);
        // For example, with left_out 0.1 and a clipped outline of 1000 square pixels, the frame is
        // flagged when less than 900 of them lie inside the entry.
        if (outline.area() > 0 && (outline & written).area() < (1 - left_out) * outline.area()) {
            r.flags |= flag_outgrown;
        }
    }
}

} // namespace tools::tracking
