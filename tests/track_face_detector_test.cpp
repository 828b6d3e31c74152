// The face detectors of --faces: BlazeFace's anchors, its boxes decoded from the network's
// numbers, the suppression of repeated boxes, the union with a second opinion; the network
// itself on real photographs (large, small, dark) and a missing or wrong model file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/track_real.h"
#include "tools/common/failure.h"
#include "tools/track/faces.h"

namespace {

using namespace tools::tracking;

TEST(FaceDetector, AnchorsAreTheCentresOfBothGrids)
{
    const std::vector<cv::Point2d> a = blazeface_anchors();
    ASSERT_EQ(a.size(), 896u);
    struct Case {
        size_t index;
        double x, y;
    };
    for (const Case& c :
         std::vector<Case>{{0, 8, 8},       // the 16 x 16 grid: two anchors a cell, stride 16
                           {1, 8, 8},       //
                           {2, 24, 8},      // the next cell along the row
                           {32, 8, 24},     // the second row
                           {511, 248, 248}, // the grid's last cell
                           {512, 16, 16},   // the 8 x 8 grid: six anchors a cell, stride 32
                           {517, 16, 16},   //
                           {518, 48, 16},   //
                           {895, 240, 240}}) {
        EXPECT_DOUBLE_EQ(a[c.index].x, c.x) << "anchor " << c.index;
        EXPECT_DOUBLE_EQ(a[c.index].y, c.y) << "anchor " << c.index;
    }
}

// The network's outputs with every anchor scoring `background` but the given ones.
struct Outputs {
    cv::Mat scores = cv::Mat(896, 1, CV_32F, cv::Scalar(-8));
    cv::Mat boxes = cv::Mat(896, 16, CV_32F, cv::Scalar(0));
    void set(int anchor, float logit, float dx, float dy, float w, float h)
    {
        scores.at<float>(anchor) = logit;
        boxes.at<float>(anchor, 0) = dx;
        boxes.at<float>(anchor, 1) = dy;
        boxes.at<float>(anchor, 2) = w;
        boxes.at<float>(anchor, 3) = h;
    }
};

TEST(FaceDetector, BoxesDecodedFromTheirAnchors)
{
    Outputs o;
    o.set(2, 2.0f, 3, -4, 20, 30);  // anchor (24, 8): the box's centre moved by (3, -4)
    o.set(600, 1e9f, 0, 0, 64, 64); // a score beyond any logit: 1, not a NaN
    o.set(700, 0.1f, 0, 0, 40, 40); // below the least score: 0.525
    o.set(800, 5.0f, 0, 0, 0, 40);  // no width
    const std::vector<ScoredBox> found = decode_blazeface(o.scores, o.boxes, 0.55);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].box, Box(27 - 10, 4 - 15, 20, 30));
    EXPECT_NEAR(found[0].score, 1 / (1 + std::exp(-2.0)), 1e-9);
    const cv::Point2d a600 = blazeface_anchors()[600];
    EXPECT_EQ(found[1].box, Box(a600.x - 32, a600.y - 32, 64, 64));
    EXPECT_DOUBLE_EQ(found[1].score, 1.0);

    // Outputs of any other shape decode to nothing.
    EXPECT_TRUE(decode_blazeface(o.scores.rowRange(0, 512), o.boxes, 0.5).empty());
    EXPECT_TRUE(decode_blazeface(o.scores, o.boxes.colRange(0, 3).clone(), 0.5).empty());
}

TEST(FaceDetector, RepeatedBoxesMergeWeightedByScore)
{
    const std::vector<ScoredBox> kept = weighted_suppression({{Box(0, 0, 10, 10), 0.6},
                                                              {Box(100, 100, 20, 20), 0.7},
                                                              {Box(2, 0, 10, 10), 0.9},
                                                              {Box(200, 0, 10, 10), 0.56}},
                                                             0.3);
    ASSERT_EQ(kept.size(), 3u);
    // The best box with the one overlapping it (IoU 0.67), weighted 0.9 : 0.6, its score kept.
    EXPECT_NEAR(kept[0].box.x, (2 * 0.9 + 0 * 0.6) / 1.5, 1e-9);
    EXPECT_NEAR(kept[0].box.width, 10, 1e-9);
    EXPECT_DOUBLE_EQ(kept[0].score, 0.9);
    EXPECT_GT(iou(kept[1].box, Box(100, 100, 20, 20)), 0.999) << kept[1].box;
    EXPECT_GT(iou(kept[2].box, Box(200, 0, 10, 10)), 0.999) << kept[2].box;
    EXPECT_TRUE(weighted_suppression({}, 0.3).empty());
}

TEST(FaceDetector, TheSecondOpinionAddsOnlyFacesTheFirstMissed)
{
    const std::vector<Box> first{Box(0, 0, 40, 40), Box(100, 0, 40, 40)};
    struct Case {
        Box second;
        bool added;
    };
    for (const Case& c :
         std::vector<Case>{{Box(4, 4, 40, 40), false},    // the same face, a little off
                           {Box(10, 10, 16, 16), false},  // a smaller box inside a face found
                           {Box(90, -10, 60, 60), false}, // a larger box around a face found
                           {Box(300, 0, 40, 40), true},   // a face the first missed
                           {Box(30, 0, 40, 40), true}}) { // overlapping one a little: another face
        const std::vector<Box> all = union_of_faces(first, {c.second});
        EXPECT_EQ(all.size(), c.added ? 3u : 2u) << c.second;
    }
}

// A detector that finds what it is told, whatever the picture.
class Told : public FaceDetector {
  public:
    explicit Told(std::vector<Box> boxes) : boxes_(std::move(boxes)) {}
    std::vector<Box> find(const cv::Mat&) override { return boxes_; }

  private:
    std::vector<Box> boxes_;
};

TEST(FaceDetector, TheFinderTakesAnyDetectorAndGivesTheLargestFirst)
{
    const cv::Mat picture(90, 160, CV_8UC3, cv::Scalar(0, 0, 0));
    FaceFinder alone(
        std::make_unique<Told>(std::vector<Box>{Box(0, 0, 10, 10), Box(50, 0, 30, 30)}));
    EXPECT_EQ(alone.find_all(picture), (std::vector<Box>{Box(50, 0, 30, 30), Box(0, 0, 10, 10)}));
    FaceFinder two(
        std::make_unique<Told>(std::vector<Box>{Box(0, 0, 10, 10)}),
        std::make_unique<Told>(std::vector<Box>{Box(1, 1, 10, 10), Box(100, 50, 20, 20)}));
    EXPECT_EQ(two.find_all(picture), (std::vector<Box>{Box(100, 50, 20, 20), Box(0, 0, 10, 10)}));
}

// The astronaut's portrait (python3-imageio) and the face the cascades find on it.
cv::Mat astronaut()
{
    const cv::Mat p =
        cv::imread("/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png");
    if (p.empty()) {
        throw std::runtime_error("the astronaut's portrait is missing: install python3-imageio");
    }
    return p;
}
const Box astronaut_face(188, 85, 74, 74);

// The portrait's face scaled to `width` pixels and put on a real 640 x 360 photograph at (x, y),
// with its box there.
cv::Mat small_face_on_building(int width, int x, int y, Box* where)
{
    cv::Mat picture;
    cv::resize(test::real_picture("building.jpg"), picture, cv::Size(640, 360), 0, 0,
               cv::INTER_AREA);
    const double scale = static_cast<double>(width) / astronaut_face.width;
    const cv::Rect crop(138, 35, 174, 174); // the head and some of what is around it
    cv::Mat head;
    cv::resize(astronaut()(crop), head, cv::Size(), scale, scale, cv::INTER_AREA);
    head.copyTo(picture(cv::Rect(x, y, head.cols, head.rows)));
    *where = Box(x + (astronaut_face.x - crop.x) * scale, y + (astronaut_face.y - crop.y) * scale,
                 width, width);
    return picture;
}

TEST(FaceDetector, TheNetworkFindsFacesLargeSmallAndDark)
{
    BlazeFace network;
    // The portrait whole: one face, where the cascades find it.
    std::vector<ScoredBox> found = network.find_scored(astronaut());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(iou(found[0].box, astronaut_face), 0.7) << found[0].box;

    // A face 16 pixels wide on a 640 x 360 picture (32 at 720p): found by the tiles' pass, too
    // small for the whole picture's.
    Box truth;
    const cv::Mat small = small_face_on_building(16, 590, 310, &truth);
    found = network.find_scored(small);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(iou(found[0].box, truth), 0.5) << found[0].box << " " << truth;
    BlazeFaceRules whole_only;
    whole_only.tiles = false;
    EXPECT_TRUE(BlazeFace(default_face_model, whole_only).find_scored(small).empty());

    // A face at a tenth of the light, with a camera's noise around it.
    Box dark_truth;
    cv::Mat dark = small_face_on_building(48, 300, 100, &dark_truth);
    dark.convertTo(dark, CV_16SC3, 0.1);
    cv::Mat noise(dark.size(), CV_16SC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(8));
    dark += noise;
    dark.convertTo(dark, CV_8UC3);
    found = network.find_scored(dark);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(iou(found[0].box, dark_truth), 0.5) << found[0].box << " " << dark_truth;

    // Nothing on the photograph without the face.
    cv::Mat building;
    cv::resize(test::real_picture("building.jpg"), building, cv::Size(640, 360));
    EXPECT_TRUE(network.find_scored(building).empty());
}

TEST(FaceDetector, AMissingOrWrongModelFailsByName)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vlptv-face-model-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string text = (dir / "not-a-model.onnx").string();
    std::ofstream(text) << "not a network\n";
    for (const std::string& path : {(dir / "missing.onnx").string(), text}) {
        try {
            BlazeFace network(path);
            ADD_FAILURE() << "no failure for " << path;
        } catch (const tools::Failure& f) {
            EXPECT_NE(std::string(f.what()).find(path), std::string::npos) << f.what();
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
