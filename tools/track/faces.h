// Faces for vlptv track --faces: the faces in a frame, as a neural detector (BlazeFace) finds
// them with OpenCV's cascades as a second opinion where the network misses a face (a face
// smeared by motion); and the relation between a detector's box and the head around it, learnt
// from the user's keyframes. Which detector found a face is nobody's concern past this point.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/track/blazeface.h"
#include "tools/track/box.h"
#include "tools/track/cascade_faces.h"
#include "tools/track/face_detector.h"

namespace tools::tracking {

class FaceFinder {
  public:
    // BlazeFace from model, the cascades under cascade_dir beside it; Failure naming a file
    // that is missing or unreadable.
    explicit FaceFinder(const std::string& model = default_face_model,
                        const std::string& cascade_dir = default_cascade_dir);
    // Any detector (a test's fake one), with a second opinion or none.
    explicit FaceFinder(std::unique_ptr<FaceDetector> first,
                        std::unique_ptr<FaceDetector> second = nullptr);
    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    // The faces in an 8-bit BGR picture, in its pixels, largest first: the first detector's,
    // and the second's where they overlap none of those (union_of_faces). Safe to call from
    // several threads at once.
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
    std::unique_ptr<FaceDetector> first_, second_;
    mutable std::mutex mutex_;
    Relation sum_{0, 0, 0, 0};
    int pairs_ = 0;
};

} // namespace tools::tracking
