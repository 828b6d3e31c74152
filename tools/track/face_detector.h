// What finds faces for vlptv track --faces: one interface, so that the people tracker does not
// know (or care) which detector found a face, and a test can hand it a fake one. Every detector
// gives its faces in one convention, that of OpenCV's frontal-face cascades: a box from the
// brows to the mouth and from cheek to cheek; the head a user draws around it is worked out
// from that (FaceFinder::to_user).
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "tools/track/box.h"

namespace tools::tracking {

class FaceDetector {
  public:
    virtual ~FaceDetector() = default;
    // The faces in an 8-bit BGR picture, in its pixels, in any order. Called from several
    // threads at once.
    virtual std::vector<Box> find(const cv::Mat& bgr) = 0;
};

// The faces of two detectors, the second a second opinion: all of first's, and those of
// second's that overlap none of first's (IoU below 0.3, and no more than half inside one).
std::vector<Box> union_of_faces(const std::vector<Box>& first, const std::vector<Box>& second);

} // namespace tools::tracking
