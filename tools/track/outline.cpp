/*
 * Follows an object's outline by tracking feature points and fitting a homography on each frame.
 * follow_outline picks corners inside the anchor's box on the start frame. For each later frame it
 * follows the surviving points forward, with a backward check, then fits a plane and maps the
 * box's corners through it into a bounding box. origin and at are parallel vectors kept in step:
 * origin holds each point's start-frame position and at holds its current one. Both helpers
 * compact the two together, so every fit maps the start frame straight to the current frame. The
 * first failed fit ends the run.
 */
#include "tools/track/outline.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "tools/track/schedule.h"

namespace tools::tracking {

namespace {

// The flow and corner functions below take single-channel images, so each BGR frame is turned to
// grey first.
cv::Mat grey_of(const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Points worth following inside r of the grey frame, in frame coordinates.
std::vector<cv::Point2f> points_in(const cv::Mat& grey, const cv::Rect& r,
                                   const OutlineRules& rules)
{
    std::vector<cv::Point2f> points;
    // Minimum distance between the chosen corners, growing with the box: 64x48 gives 3, 160x120
    // gives 7, and never less than 3.
    const int spacing = std::max(3, std::min(r.width, r.height) / 16);
    // Searching the sub-image grey(r) gives corners relative to r, hence the shift below; 0.01 is
    // the quality level relative to the strongest corner.
    cv::goodFeaturesToTrack(grey(r), points, rules.most_points, 0.01, spacing);
    for (cv::Point2f& p : points) {
        p += cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y));
    }
    return points;
}

// The pairs whose point was followed from prev to next and back to where it started.
void follow_points(const cv::Mat& prev, const cv::Mat& next, std::vector<cv::Point2f>& from,
                   std::vector<cv::Point2f>& at, const OutlineRules& rules)
{
    if (at.empty()) {
        return;
    }
    std::vector<cv::Point2f> ahead, back;
    std::vector<uchar> found, returned;
    std::vector<float> error;
    const cv::Size window(15, 15);
    // A 15x15 window over 3 pyramid levels; forward pass first, then back from the forward
    // results.
    cv::calcOpticalFlowPyrLK(prev, next, at, ahead, found, error, window, 3);
    cv::calcOpticalFlowPyrLK(next, prev, ahead, back, returned, error, window, 3);
    size_t kept = 0;
    for (size_t i = 0; i < at.size(); i++) {
        // A point is kept only if both passes found it and its return lands within back_error of
        // its start: with 1.0, a return 1.5 pixels off drops it.
        if (found[i] && returned[i] && cv::norm(back[i] - at[i]) <= rules.back_error) {
            // Compacting in place keeps from and at paired; from keeps the start-frame position
            // while at moves on to the forward position.
            from[kept] = from[i];
            at[kept] = ahead[i];
            kept++;
        }
    }
    from.resize(kept);
    at.resize(kept);
}

// The anchor's box r carried by the plane fitted through the pairs, as a bounding box; the
// pairs that disagree with the fit are dropped. Empty when the fit fails.
std::optional<cv::Rect2d> carried(const cv::Rect2d& r, std::vector<cv::Point2f>& from,
                                  std::vector<cv::Point2f>& at, const OutlineRules& rules)
{
    if (static_cast<int>(from.size()) < rules.fewest_points) {
        return std::nullopt;
    }
    std::vector<uchar> agree;
    // RANSAC marks each pair that fits the homography within fit_error in agree.
    const cv::Mat h = cv::findHomography(from, at, cv::RANSAC, rules.fit_error, agree);
    if (h.empty()) {
        return std::nullopt;
    }
    size_t kept = 0;
    for (size_t i = 0; i < from.size(); i++) {
        if (agree[i]) {
            from[kept] = from[i];
            at[kept] = at[i];
            kept++;
        }
    }
    // This is worked out before the resize because from.size() is still the count before dropping:
    // 40 pairs with fit_share 0.6 need 24 agreeing, and at least fewest_points.
    const bool enough =
        static_cast<int>(kept) >= rules.fewest_points &&
        static_cast<double>(kept) >= rules.fit_share * static_cast<double>(from.size());
    from.resize(kept);
    at.resize(kept);
    // Points bunched in a corner of the box carry its far corners by guesswork.
    if (!enough || cv::Rect2d(cv::boundingRect(from)).area() < rules.least_spread * r.area()) {
        return std::nullopt;
    }
    // The corners are listed in order around the box, so the mapped quad is a proper contour for
    // the convexity and area tests.
    const std::vector<cv::Point2f> corners = {
        cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y)),
        cv::Point2f(static_cast<float>(r.x + r.width), static_cast<float>(r.y)),
        cv::Point2f(static_cast<float>(r.x + r.width), static_cast<float>(r.y + r.height)),
        cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y + r.height))};
    std::vector<cv::Point2f> quad;
    cv::perspectiveTransform(corners, quad, h);
    // A plane seen from the front stays a convex outline of a plausible size.
    const double area = cv::contourArea(quad);
    // A fold makes the quad non-convex; its area must also stay between 5% and 20 times the box's.
    if (!cv::isContourConvex(quad) || area < 0.05 * r.area() || area > 20 * r.area()) {
        return std::nullopt;
    }
    float x0 = quad[0].x, y0 = quad[0].y, x1 = x0, y1 = y0;
    for (const cv::Point2f& p : quad) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return cv::Rect2d(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

std::vector<std::optional<Box>> follow_outline(const FrameStore& store, int from, const Box& box,
                                               int to, int step, const std::atomic<bool>& stop,
                                               const OutlineRules& rules)
{
    std::vector<std::optional<Box>> out;
    // The count is (to - from) * step: from 20 to 10 with step -1 gives 10 entries, frames 19 down
    // to 10; the wrong direction gives none.
    if ((to - from) * step < 1) {
        return out;
    }
    out.resize(static_cast<size_t>((to - from) * step));
    const cv::Size size = store.tracker_size();
    const cv::Rect2d start = store.to_tracker(box);
    // The box is clipped to the tracker picture; if less than 8 pixels remain either way, every
    // entry stays empty.
    const cv::Rect r = cv::Rect(start) & cv::Rect(0, 0, size.width, size.height);
    if (r.width < 8 || r.height < 8) {
        return out;
    }
    cv::Mat prev = grey_of(store.frame(from));
    // origin stays at start-frame positions, so each fit maps from the start frame rather than
    // chaining frame-to-frame fits.
    std::vector<cv::Point2f> origin = points_in(prev, r, rules);
    std::vector<cv::Point2f> at = origin;
    for (size_t k = 0; k < out.size(); k++) {
        if (stop) {
            throw Stopped{};
        }
        const int n = from + step * static_cast<int>(k + 1);
        cv::Mat next = grey_of(store.frame(n));
        follow_points(prev, next, origin, at, rules);
        const std::optional<cv::Rect2d> reach = carried(start, origin, at, rules);
        if (!reach) {
            // Breaking leaves this entry and all later ones empty.
            break;
        }
        out[k] = store.to_video(*reach);
        // prev moves on only after a good fit, so the next frame is followed from this one.
        prev = std::move(next);
    }
    return out;
}

} // namespace tools::tracking
