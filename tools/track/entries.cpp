#include "tools/track/entries.h"

#include <algorithm>
#include <cmath>

#include "tools/tables/limits.h"

namespace tools::tracking {

cv::Rect grown_box(const Box& box, double margin, cv::Size picture)
{
    const double mx = box.width * margin / 100.0, my = box.height * margin / 100.0;
    const int x0 = std::max(0, static_cast<int>(std::floor(box.x - mx)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.y - my)));
    const int x1 = std::min(picture.width, static_cast<int>(std::ceil(box.x + box.width + mx)));
    const int y1 = std::min(picture.height, static_cast<int>(std::ceil(box.y + box.height + my)));
    return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

double unsure_margin(double margin, double confidence)
{
    return margin * (2 - std::clamp(confidence, 0.0, 1.0));
}

Table build_table(const EngineResult& result, int first, const std::vector<Keyframe>& keyframes,
                  const REGION& defaults, double margin, cv::Size picture, Table base)
{
    base.resize(REGION_TABLE_SIZE, REGION{});
    for (size_t i = 0; i < result.frames.size(); i++) {
        const FrameResult& r = result.frames[i];
        const int n = first + static_cast<int>(i);
        if (!r.reached || n >= REGION_TABLE_SIZE) {
            continue;
        }
        const REGION& from =
            r.settings >= 0 ? keyframes.at(static_cast<size_t>(r.settings)).entry : defaults;
        if (r.keyframe) {
            base[static_cast<size_t>(n)] = from;
            continue;
        }
        const cv::Rect g = grown_box(r.box, unsure_margin(margin, r.confidence), picture);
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
    for (size_t i = 0; i < result.frames.size(); i++) {
        FrameResult& r = result.frames[i];
        const int n = first + static_cast<int>(i);
        const std::optional<Box> followed =
            i < result.outlines.size() ? result.outlines[i] : std::nullopt;
        if (!r.reached || r.keyframe || !followed || n >= static_cast<int>(table.size())) {
            continue;
        }
        const Box outline = *followed & image;
        const REGION& e = table[static_cast<size_t>(n)];
        const Box written(e.x, e.y, e.width, e.height);
        if (outline.area() > 0 && (outline & written).area() < (1 - left_out) * outline.area()) {
            r.flags |= flag_outgrown;
        }
    }
}

} // namespace tools::tracking
