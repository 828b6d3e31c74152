// OpenCV's frontal-face cascades as a face detector: a face is one the LBP cascade finds (or
// Haar's default, when LBP finds none) that Haar's alt2 confirms. One cascade alone fires now
// and then on a window or a pattern, two seldom on the same spot. Slower than the network and
// blind to turned faces, but they find faces smeared by motion that the network misses.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/track/face_detector.h"

namespace cv {
class CascadeClassifier;
}

namespace tools::tracking {

// Where Debian's opencv-data puts the cascades.
extern const char default_cascade_dir[];

class CascadeFaces : public FaceDetector {
  public:
    // Loads lbpcascades/lbpcascade_frontalface_improved.xml,
    // haarcascades/haarcascade_frontalface_default.xml and
    // haarcascades/haarcascade_frontalface_alt2.xml under dir; Failure naming the missing or
    // unreadable file.
    explicit CascadeFaces(const std::string& dir = default_cascade_dir);
    ~CascadeFaces() override;
    CascadeFaces(const CascadeFaces&) = delete;
    CascadeFaces& operator=(const CascadeFaces&) = delete;

    // The confirmed faces, overlapping the alt2 cascade's by IoU 0.4 or more or around it at
    // most twice as wide; the first cascade's box. Each thread uses its own copy of the
    // cascades.
    std::vector<Box> find(const cv::Mat& bgr) override;

  private:
    struct Cascades;
    std::unique_ptr<Cascades> acquire();
    void release(std::unique_ptr<Cascades> c);

    std::string lbp_path_, haar_path_, alt2_path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Cascades>> idle_;
};

} // namespace tools::tracking
