// MediaPipe's BlazeFace (the "back" model: 256 x 256 pixels in, made for faces farther from the
// camera) as a face detector, run by OpenCV's dnn module from the ONNX file that .ci/face_model
// fetches. The network looks at 896 anchors, the centres of an SSD grid over its input: one of
// 16 x 16 cells (stride 16) with 2 anchors a cell, and three layers of 8 x 8 cells (stride 32)
// with 2 anchors each, 6 a cell, all with the cell's centre (offset 0.5) and a fixed size of
// the whole input. For each anchor it gives a score (a logit) and 16 numbers: the face box's
// centre as an offset from the anchor and its size, in input pixels, then six key points.
//
// A picture is looked at whole (padded to a square) for the larger faces, and in overlapping
// tiles at about its own scale for the small ones; a dark picture once more, brightened. The
// boxes of all passes are merged by weighted non-maximum suppression.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/track/face_detector.h"

namespace tools::tracking {

// The model's path as the build was told it (VLPTV_FACE_MODEL).
extern const char default_face_model[];

struct BlazeFaceRules {
    double least_score = 0.55; // after the sigmoid
    double same_face = 0.3;    // IoU above which two boxes are one face
    int dark_below = 70; // mean grey level below which a picture is looked at again, brightened
    bool tiles = true;   // the tiles' pass for small faces
};

// A box on the network's input, in pixels of it, with its score.
struct ScoredBox {
    Box box;
    double score = 0;
};

// The 896 anchor centres, in the network's order, in input pixels (0..256).
std::vector<cv::Point2d> blazeface_anchors();
// The boxes of one run whose score reaches least_score: scores holds one logit per anchor,
// boxes 16 numbers per anchor (both 896 rows, the anchors' order).
std::vector<ScoredBox> decode_blazeface(const cv::Mat& scores, const cv::Mat& boxes,
                                        double least_score);
// One box per face: from the best-scored, each with the boxes overlapping it above same_face
// averaged in by their scores; the best score kept. Best first.
std::vector<ScoredBox> weighted_suppression(std::vector<ScoredBox> boxes, double same_face);
// A BlazeFace box (the square around the whole face) in the cascades' convention.
Box blazeface_to_face(const Box& b);

class BlazeFace : public FaceDetector {
  public:
    // Reads the model; Failure naming the file when it is missing or not a readable network.
    explicit BlazeFace(const std::string& model = default_face_model, BlazeFaceRules rules = {});
    ~BlazeFace() override;
    BlazeFace(const BlazeFace&) = delete;
    BlazeFace& operator=(const BlazeFace&) = delete;

    std::vector<Box> find(const cv::Mat& bgr) override;
    // The same with scores, in the cascades' convention.
    std::vector<ScoredBox> find_scored(const cv::Mat& bgr);

  private:
    struct Network;
    std::unique_ptr<Network> acquire();
    void release(std::unique_ptr<Network> net);

    std::string model_;
    BlazeFaceRules rules_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Network>> idle_;
};

} // namespace tools::tracking
