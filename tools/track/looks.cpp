#include "tools/track/looks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace tools::tracking {

namespace {

// The template's size for a box: its long side `side`, its proportions kept.
cv::Size template_size(const Box& box)
{
    const double s = KeyLook::side / std::max(box.width, box.height);
    return cv::Size(std::max(4, static_cast<int>(std::lround(box.width * s))),
                    std::max(4, static_cast<int>(std::lround(box.height * s))));
}

cv::Rect inside(const cv::Rect2d& r, const cv::Mat& frame)
{
    return cv::Rect(r) & cv::Rect(0, 0, frame.cols, frame.rows);
}

} // namespace

KeyLook::KeyLook(const cv::Mat& frame, const Box& box)
{
    // Of a box cut by the picture's edge, the part inside.
    const cv::Rect r = inside(box, frame);
    if (r.width < 2 || r.height < 2) {
        return;
    }
    cv::Mat grey;
    cv::cvtColor(frame(r), grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, template_, template_size(Box(r)), 0, 0, cv::INTER_AREA);
    // The zero of the scale: the object's likeness to what surrounds it, the upper quartile of
    // the best matches around the eight boxes beside it.
    std::vector<double> around;
    for (int dx = -1; dx <= 1; dx++) {
        for (int dy = -1; dy <= 1; dy++) {
            const Box beside(r.x + dx * r.width * 1.2, r.y + dy * r.height * 1.2, r.width,
                             r.height);
            if ((dx == 0 && dy == 0) || inside(beside, frame).area() < 0.6 * beside.area()) {
                continue;
            }
            around.push_back(correlation(frame, beside, 0.2, nullptr));
        }
    }
    if (!around.empty()) {
        std::sort(around.begin(), around.end());
        surroundings_ = std::clamp(around[around.size() * 3 / 4], 0.0, 0.9);
    }
}

double KeyLook::correlation(const cv::Mat& frame, const Box& box, double reach, Box* best) const
{
    double top = -1;
    for (const double s : {0.85, 1.0, 1.2}) {
        // The frame scaled so that a box of box's size times s is the template's size; past the
        // picture's edges its border pixels repeat, so that a box at the edge is judged too.
        const double fx = template_.cols / (box.width * s), fy = template_.rows / (box.height * s);
        const double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
        const double hw = box.width * s * (0.5 + reach), hh = box.height * s * (0.5 + reach);
        const cv::Rect area(cv::Rect2d(cx - hw, cy - hh, 2 * hw, 2 * hh));
        const cv::Rect seen = inside(area, frame);
        const cv::Size scaled(static_cast<int>(std::lround(area.width * fx)),
                              static_cast<int>(std::lround(area.height * fy)));
        if (seen.area() < 0.25 * area.area() || scaled.width < template_.cols ||
            scaled.height < template_.rows) {
            continue;
        }
        cv::Mat grey, padded, small, result;
        cv::cvtColor(frame(seen), grey, cv::COLOR_BGR2GRAY);
        cv::copyMakeBorder(grey, padded, seen.y - area.y, area.br().y - seen.br().y,
                           seen.x - area.x, area.br().x - seen.br().x, cv::BORDER_REPLICATE);
        cv::resize(padded, small, scaled, 0, 0, cv::INTER_AREA);
        cv::matchTemplate(small, template_, result, cv::TM_CCOEFF_NORMED);
        double most = 0;
        cv::Point at;
        cv::minMaxLoc(result, nullptr, &most, nullptr, &at);
        if (most > top) {
            top = most;
            if (best != nullptr) {
                *best = Box(area.x + at.x / fx, area.y + at.y / fy, box.width * s, box.height * s);
            }
        }
    }
    return top;
}

double KeyLook::score(const cv::Mat& frame, const Box& box, Box* best) const
{
    if (empty() || box.width < 2 || box.height < 2) {
        return -1;
    }
    // A box mostly outside the picture cannot be judged: no likeness at all.
    const double c = std::max(0.0, correlation(frame, box, 0.2, best));
    return (c - surroundings_) / (1 - surroundings_);
}

} // namespace tools::tracking
