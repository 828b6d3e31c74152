/*
 * Builds one-object test scenes from pictures read from a fixed folder; real_picture throws when a
 * picture is missing. Helpers make a sprite from a whole photo, tilt one in perspective, or cut a
 * cat's head inside an ellipse. Each fixture function fills a ScenePlan with a frame count, a
 * seed, a backdrop and actors whose place and pose are functions of the frame time, then renders
 * it with scene_clip. A variant number changes the seed and, in some fixtures, the backdrop, the
 * turn or the order of the actors.
 */
#include "tests/track_real.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace test {

namespace {

// Where Debian's packages put the pictures.
const char opencv_dir[] = "/usr/share/doc/opencv-doc/examples/data/";

cv::Mat backdrop(const std::string& name, cv::Size size)
{
    cv::Mat out;
    // Stretched to the scene size, whatever the picture's aspect.
    cv::resize(real_picture(name), out, size, 0, 0, cv::INTER_AREA);
    return out;
}

// A whole photograph as a sprite, its mask the whole rectangle.
Sprite photo_sprite(const cv::Mat& picture)
{
    // clone gives the sprite its own pixels, and a mask of 255 everywhere makes the whole
    // rectangle opaque.
    return Sprite{picture.clone(), cv::Mat(picture.size(), CV_8U, cv::Scalar(255))};
}

// The sprite turned about its upright axis by yaw and tilted in the picture by roll (radians),
// seen by a camera as far as twice the sprite's width: a new sprite around its projection,
// centred where the sprite's centre was.
Sprite turned(const Sprite& s, double yaw, double roll)
{
    // The camera distance equals focal. For a 150-pixel-wide box, focal = 300.
    const double w = s.picture.cols, h = s.picture.rows, focal = 2 * w;
    const cv::Point2f src[] = {{0, 0},
                               {static_cast<float>(w), 0},
                               {static_cast<float>(w), static_cast<float>(h)},
                               {0, static_cast<float>(h)}};
    cv::Point2f dst[4];
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < 4; i++) {
        // Corner positions relative to the centre. Turning about the vertical axis shortens x by
        // cos(yaw) and moves it in depth by z. The factor focal/(focal+z) enlarges the edge that
        // comes nearer.
        const double x = src[i].x - w / 2, y = src[i].y - h / 2;
        const double xr = x * std::cos(yaw), z = x * std::sin(yaw);
        const double p = focal / (focal + z);
        // For w = 150 and yaw = 1.2, corner x = 75 gives xr = 27.2, z = 69.9, p = 0.81 and px =
        // 22.0. Corner x = -75 gives p = 1.30 and px = -35.4.
        const double px = xr * p, py = y * p;
        // The roll then turns the projected corner in the picture plane about the centre.
        dst[i] = cv::Point2f(static_cast<float>(px * std::cos(roll) - py * std::sin(roll)),
                             static_cast<float>(px * std::sin(roll) + py * std::cos(roll)));
        x0 = std::min(x0, dst[i].x);
        y0 = std::min(y0, dst[i].y);
        x1 = std::max(x1, dst[i].x);
        y1 = std::max(y1, dst[i].y);
    }
    // Centred: the canvas spans the projection symmetrically about the centre.
    const float hx = std::max(-x0, x1) + 1, hy = std::max(-y0, y1) + 1;
    for (cv::Point2f& d : dst) {
        d += cv::Point2f(hx, hy);
    }
    const cv::Size canvas(static_cast<int>(std::ceil(2 * hx)), static_cast<int>(std::ceil(2 * hy)));
    const cv::Mat m = cv::getPerspectiveTransform(src, dst);
    Sprite out;
    cv::warpPerspective(s.picture, out.picture, m, canvas, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // The mask is warped with the same matrix, so picture and mask stay aligned. The constant
    // border leaves the mask at zero outside the projection, and linear interpolation softens its
    // edges.
    cv::warpPerspective(s.mask, out.mask, m, canvas, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return out;
}

double ease(double t, double t0, double t1, double a, double b)
{
    const double u = std::clamp((t - t0) / (t1 - t0), 0.0, 1.0);
    // A smooth step, flat at both ends. For example, ease(32.5, 10, 55, 0, 1.2) has u = 0.5 and
    // returns 0.6.
    return a + (b - a) * u * u * (3 - 2 * u);
}

Sprite cookie_box(int width)
{
    const cv::Mat box = real_picture("box.png");
    cv::Mat small;
    // Keeps the aspect, with the height rounded down by integer division.
    cv::resize(box, small, cv::Size(width, box.rows * width / box.cols), 0, 0, cv::INTER_AREA);
    return photo_sprite(small);
}

// The cat's head of imageio's sample photograph, in an ellipse, face_width pixels wide.
Sprite cat_head(int width)
{
    const std::string path = "/usr/lib/python3/dist-packages/imageio/resources/images/chelsea.png";
    const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
    if (photo.empty()) {
        throw std::runtime_error(path + " is missing: install Debian's python3-imageio");
    }
    const cv::Rect head(40, 0, 370, 300);
    Sprite s;
    // The height follows the crop's aspect. At width 120 it is 300*120/370 = 97.
    cv::resize(photo(head), s.picture, cv::Size(width, head.height * width / head.width), 0, 0,
               cv::INTER_AREA);
    s.mask = cv::Mat(s.picture.size(), CV_8U, cv::Scalar(0));
    cv::ellipse(s.mask, cv::Point(s.mask.cols / 2, s.mask.rows / 2),
                cv::Size(s.mask.cols / 2, s.mask.rows / 2), 0, 0, 360, cv::Scalar(255), cv::FILLED,
                cv::LINE_AA);
    return s;
}

} // namespace

cv::Mat real_picture(const std::string& name)
{
    const std::filesystem::path path = std::string(opencv_dir) + name;
    const cv::Mat picture = cv::imread(path.string(), cv::IMREAD_COLOR);
    if (picture.empty()) {
        throw std::runtime_error(path.string() + " is missing: install Debian's opencv-doc");
    }
    return picture;
}

Fixture turning_box(int variant)
{
    ScenePlan plan;
    plan.frames = 120;
    // Each variant gets its own seed. Even variants take leuvenA.jpg and turn to 1.2 radians, odd
    // ones building.jpg and 1.0.
    plan.seed = 31 + static_cast<unsigned>(variant);
    plan.backdrop = backdrop(variant % 2 == 0 ? "leuvenA.jpg" : "building.jpg", plan.size);
    const double peak = variant % 2 == 0 ? 1.2 : 1.0; // the turn at its widest, radians
    Actor box{cookie_box(150), [=](double t) {
                  return cv::Point2d(200 + 2.0 * t, 170 + 25 * std::sin(t / 15.0 + variant));
              }};
    box.pose = [=](const Sprite& s, double t) {
        // Yaw eases from 0 to the peak over frames 10-55, holds it until 65, and returns to 0 by
        // 110. Roll is half a sine, largest (0.35) near frame 60.
        const double yaw = t < 60 ? ease(t, 10, 55, 0, peak) : ease(t, 65, 110, peak, 0);
        const double roll = 0.35 * std::sin(t * 3.14159 / 119);
        return turned(s, yaw, roll);
    };
    plan.actors = {box};
    return Fixture{"turning box", scene_clip(plan), {0, 119}};
}

Fixture large_box(int variant)
{
    ScenePlan plan;
    plan.frames = 100;
    plan.seed = 41 + static_cast<unsigned>(variant);
    plan.backdrop = backdrop("building.jpg", plan.size);
    Actor box{cookie_box(320), [=](double t) {
                  return cv::Point2d(240 + 1.6 * t, 180 + 12 * std::sin(t / 10.0 + variant));
              }};
    // Yaw only, up to 0.5 radians. Its period of about 126 frames is longer than the 100-frame
    // clip.
    box.pose = [](const Sprite& s, double t) { return turned(s, 0.5 * std::sin(t / 20.0), 0); };
    plan.actors = {box};
    return Fixture{"large box", scene_clip(plan), {0, 99}};
}

Fixture cut_between_rooms()
{
    ScenePlan plan;
    plan.frames = 120;
    plan.cut = 60;
    plan.seed = 51;
    plan.backdrop = backdrop("box_in_scene.png", plan.size);
    plan.backdrop_after_cut = backdrop("basketball1.png", plan.size);
    // At the cut the box jumps from about (300, y) to (480, 235), so the position breaks along
    // with the backdrop.
    Actor box{cookie_box(110), [](double t) {
                  return t < 60 ? cv::Point2d(150 + 2.5 * t, 120 + 20 * std::sin(t / 9.0))
                                : cv::Point2d(480 - 2.0 * (t - 60), 250 - t / 4.0);
              }};
    plan.actors = {box};
    return Fixture{"cut between rooms", scene_clip(plan), {0, 119}};
}

Fixture second_object_near(int variant, std::vector<cv::Rect2d>* other_object)
{
    ScenePlan plan;
    plan.frames = 120;
    plan.seed = 71 + static_cast<unsigned>(variant);
    plan.backdrop = backdrop("leuvenA.jpg", plan.size);
    const Actor box{cookie_box(120), [](double t) {
                        return cv::Point2d(220 + 1.0 * t, 170 + 10 * std::sin(t / 17.0));
                    }};
    // The cat goes left at 5 pixels a frame, its centre passing 40 pixels below the box's at
    // frame 60: it reaches over the lower half of the box from about frame 45 to 75.
    const Actor cat{cat_head(120), [](double t) {
                        // At frame 60, x = 280 is also the box's x (220 + 60). Only x moves, since
                        // y is a constant.
                        return cv::Point2d(280 - 5.0 * (t - 60),
                                           170 + 10 * std::sin(60 / 17.0) + 40);
                    }};
    const bool in_front = variant % 2 == 0;
    // The box stays the target whichever place it has in the list. Only the order of the actors
    // and the fixture's name follow the variant.
    plan.actors = in_front ? std::vector<Actor>{box, cat} : std::vector<Actor>{cat, box};
    plan.target = in_front ? 0 : 1;
    Clip clip = scene_clip(plan);
    if (other_object != nullptr) {
        // The same plan is rendered again with the other actor as target, and only its true boxes
        // are kept.
        plan.target = 1 - plan.target;
        *other_object = scene_clip(plan).truth;
    }
    return Fixture{
        in_front ? "second object in front" : "second object behind", std::move(clip), {0, 119}};
}

} // namespace test
