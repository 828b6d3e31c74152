// Faces for vlptv track --faces: the frontal faces in a frame, found with OpenCV's LBP cascade
// and, when that finds none, its Haar cascade; and the relation between a detector's
// box and the box a user draws around a face, learnt from the user's keyframes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace cv {
class CascadeClassifier;
}

namespace tools::tracking {

using Box = cv::Rect2d;

// Where Debian's opencv-data puts the cascades.
extern const char default_cascade_dir[];

class FaceFinder {
  public:
    // Loads lbpcascades/lbpcascade_frontalface_improved.xml and
    // haarcascades/haarcascade_frontalface_default.xml under dir; Failure naming the missing
    // or unreadable file.
    explicit FaceFinder(const std::string& dir = default_cascade_dir);
    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    // The faces in an 8-bit BGR picture, in its pixels, largest first: those of the LBP
    // cascade, or of the Haar cascade when that finds none. Safe to call from several threads
    // at once (each uses its own copy of the cascades).
    std::vector<Box> find_all(const cv::Mat& bgr);

    // The box a user would draw for a detector's box: the detector's centre moved and its size
    // scaled by the relation learnt so far. Untaught, the whole head: a frontal-face cascade's
    // box spans the brows to the mouth and cheek to cheek, so a quarter wider, half again as
    // tall and raised by a tenth of its height.
    Box to_user(const Box& detected) const;
    // Takes one pair of a detector's box and the user's box on the same frame into the
    // relation; a pair whose boxes do not overlap is ignored. The relation is the average of
    // all the pairs taken.
    void learn(const Box& detected, const Box& user);

    // Relative to the detector's box: centre offset in its width and height, and the scale.
    struct Relation {
        double dx = 0.0, dy = -0.1, sw = 1.25, sh = 1.5;
    };
    Relation relation() const;

  private:
    struct Cascades;
    std::unique_ptr<Cascades> acquire();
    void release(std::unique_ptr<Cascades> c);

    std::string lbp_path_, haar_path_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Cascades>> idle_;
    Relation sum_{0, 0, 0, 0};
    int pairs_ = 0;
};

} // namespace tools::tracking
