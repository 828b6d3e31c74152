// Faces for vlptv track --faces: the frontal faces in a frame, each found by one of OpenCV's
// cascades (LBP, or Haar's default) and confirmed by another (Haar's alt2): one cascade alone
// fires now and then on a window or a pattern, two seldom on the same spot. And the relation
// between a detector's box and the head around it, learnt from the user's keyframes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/track/box.h"

namespace cv {
class CascadeClassifier;
}

namespace tools::tracking {

// Where Debian's opencv-data puts the cascades.
extern const char default_cascade_dir[];

class FaceFinder {
  public:
    // Loads lbpcascades/lbpcascade_frontalface_improved.xml,
    // haarcascades/haarcascade_frontalface_default.xml and
    // haarcascades/haarcascade_frontalface_alt2.xml under dir; Failure naming the missing or
    // unreadable file.
    explicit FaceFinder(const std::string& dir = default_cascade_dir);
    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    // The confirmed faces in an 8-bit BGR picture, in its pixels, largest first: those the LBP
    // cascade finds (or the Haar default cascade, when LBP finds none) that the alt2 cascade
    // finds too (looking only around each), overlapping by IoU 0.4 or more or around it at
    // most twice as wide; the first cascade's box. Safe to call from several threads at once (each
    // uses its own copy of the cascades).
    std::vector<Box> find_all(const cv::Mat& bgr);

    // The box a user would draw for a detector's box: the detector's centre moved and its size
    // scaled by the relation learnt so far. Untaught, the whole head: a frontal-face cascade's
    // box spans the brows to the mouth and cheek to cheek, and the head around it (hair, ears,
    // chin) is some 65 percent wider and 90 percent taller, its centre raised by a fifth of the
    // box's height (as measured on the drawn heads of the tests).
    Box to_user(const Box& detected) const;
    // Takes one pair of a detector's box and the user's box on the same frame into the
    // relation; a pair whose boxes do not overlap is ignored. The relation is the average of
    // all the pairs taken.
    void learn(const Box& detected, const Box& user);

    // Relative to the detector's box: centre offset in its width and height, and the scale.
    struct Relation {
        double dx = 0.0, dy = -0.2, sw = 1.65, sh = 1.9;
    };
    Relation relation() const;

  private:
    struct Cascades;
    std::unique_ptr<Cascades> acquire();
    void release(std::unique_ptr<Cascades> c);

    std::string lbp_path_, haar_path_, alt2_path_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Cascades>> idle_;
    Relation sum_{0, 0, 0, 0};
    int pairs_ = 0;
};

} // namespace tools::tracking
