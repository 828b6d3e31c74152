// How much a box's content looks like the object on a keyframe. The keyframe's patch, shrunk to
// a small grey template, is searched around the box at a few scales by normalised
// cross-correlation; the best match is put on a scale of the keyframe's own making: 0 is as
// alike as the keyframe's surroundings are to the object, 1 is identical. So one threshold
// holds in busy and in plain pictures alike, and a change of light (a gain or an offset of the
// grey levels) changes nothing.
#pragma once

#include <opencv2/core.hpp>

#include "tools/track/box.h"

namespace tools::tracking {

class KeyLook {
  public:
    // The object in box on frame (8-bit BGR, the tracker's pixels). An empty look when the box
    // holds fewer than 2 x 2 pixels of the frame.
    KeyLook(const cv::Mat& frame, const Box& box);
    KeyLook() = default;

    bool empty() const { return template_.empty(); }
    // The likeness of box's content on frame, searched within a fifth of the box's size around
    // it at 0.85 to 1.2 times its size; where the best match lies in best (when given). Below 0
    // for what looks less like the object than its surroundings did (a box mostly outside the
    // picture looks like nothing); -1 for an empty look.
    double score(const cv::Mat& frame, const Box& box, Box* best = nullptr) const;
    // The raw correlation of the object with its surroundings on the keyframe: the 0 of the
    // scale.
    double surroundings() const { return surroundings_; }

    // The template's long side, in pixels.
    static constexpr int side = 24;

  private:
    double correlation(const cv::Mat& frame, const Box& box, double reach, Box* best) const;

    cv::Mat template_; // 8-bit grey
    double surroundings_ = 0;
};

} // namespace tools::tracking
