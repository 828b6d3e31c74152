/*
 * Builds a test clip of two people: heads cut from photographs are moved along fixed paths over a
 * resized backdrop and rendered by scene_clip. The clip is rendered once per actor, changing only
 * plan.target, so each pass gives that actor's true boxes, and only the first pass's frames are
 * kept. The boxes are then scanned for the frame where the first two heads overlap most, and for
 * when the second head leaves and returns. photo_head turns a photo and a face box into a sprite
 * masked by an ellipse.
 */
#include "tests/track_people.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/track_real.h"

namespace test {

namespace {

// Throws a runtime_error naming the path and the package to install, so a missing file stops the
// fixture at once instead of giving an empty picture.
cv::Mat photograph(const std::string& path, const std::string& package)
{
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    if (picture.empty()) {
        throw std::runtime_error(path + " is missing: install Debian's " + package);
    }
    return picture;
}

} // namespace

Sprite photo_head(const cv::Mat& photo, const cv::Rect& face, int face_width)
{
    // For the astronaut's face box (188,85,74,74): cx = 225, cy = 122 - 7.4 = 114.6.
    const double cx = face.x + face.width / 2.0,
                 cy = face.y + face.height / 2.0 - 0.1 * face.height;
    const double w = 1.6 * face.width, h = 1.9 * face.height;
    // Clipped to the photo, so a face near an edge gives a smaller crop instead of a region
    // outside the image.
    const cv::Rect crop =
        cv::Rect(cv::Rect2d(cx - w / 2, cy - h / 2, w, h)) & cv::Rect(0, 0, photo.cols, photo.rows);
    // The astronaut's is 56/74, about 0.76, so her 118 x 141 crop becomes roughly 89 x 106 pixels.
    const double scale = static_cast<double>(face_width) / face.width;
    Sprite s;
    cv::resize(photo(crop), s.picture, cv::Size(), scale, scale, cv::INTER_AREA);
    // Zero outside the filled ellipse, so the crop's corners (the photo's own background) are left
    // out.
    s.mask = cv::Mat(s.picture.size(), CV_8U, cv::Scalar(0));
    cv::ellipse(s.mask, cv::Point(s.mask.cols / 2, s.mask.rows / 2),
                cv::Size(s.mask.cols / 2, s.mask.rows / 2), 0, 0, 360, cv::Scalar(255), cv::FILLED,
                cv::LINE_AA);
    return s;
}

PeopleClip two_people_clip(int frames, bool stranger)
{
    // The faces the cascades find in the two photographs: an astronaut's portrait, and a
    // young man's (the result picture of OpenCV's face swapping tutorial).
    const Sprite astronaut = photo_head(
        photograph("/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png",
                   "python3-imageio"),
        cv::Rect(188, 85, 74, 74), 56);
    const Sprite man = photo_head(
        photograph("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "opencv-doc"),
        cv::Rect(106, 100, 95, 95), 60);
    ScenePlan plan;
    // Never fewer than 200, because the paths turn at frames 100 and 150 and leaves and returns
    // are sought after frame 100.
    plan.frames = std::max(frames, 200);
    plan.seed = 61;
    cv::resize(real_picture("building.jpg"), plan.backdrop, plan.size, 0, 0, cv::INTER_AREA);
    // The astronaut walks right across the picture, then lingers; the man walks left, in front
    // of her, crossing her near frame 50, goes out at the left and comes back at frame ~150.
    const Actor walking_astronaut{astronaut, [](double t) {
                                      // Up to frame 100, x runs from 140 to 480. After that it
                                      // sways by 20 around 480, which is continuous because sin(0)
                                      // = 0.
                                      const double x = t < 100
                                                           ? 140 + 3.4 * t
                                                           : 480 + 20 * std::sin((t - 100) / 15);
                                      return cv::Point2d(x, 150 + 8 * std::sin(t / 11));
                                  }};
    const Actor walking_man{man, [](double t) {
                                double x;
                                if (t < 100) {
                                    // From 480 down to 160 at frame 100, where the next branch
                                    // starts from the same x.
                                    x = 480 - 3.2 * t;
                                } else if (t < 150) {
                                    x = 160 - 5.0 * (t - 100); // out by frame ~120
                                } else {
                                    // For example, frame 150 gives x = -90 and frame 170 gives x =
                                    // 10.
                                    x = -90 + 5.0 * (t - 150); // back in from frame ~150
                                }
                                return cv::Point2d(x, 190 + 6 * std::sin(t / 9));
                            }};
    plan.actors = {walking_astronaut, walking_man};
    if (stranger) {
        // The man stops at 145, and a copy of him, with his path but another sprite and a fixed
        // 0.75 scale, starts at 146.
        plan.actors[1].to = 145; // wholly out of the picture by then
        Actor other = walking_man;
        other.sprite = head_sprite(128, 77);
        other.scale = [](double) { return 0.75; };
        other.from = 146;
        plan.actors.push_back(other);
    }
    PeopleClip clip;
    clip.size = plan.size;
    // Only target changes between passes, so heads[i] follows the order of plan.actors.
    for (int target = 0; target < static_cast<int>(plan.actors.size()); target++) {
        plan.target = target;
        Clip c = scene_clip(plan);
        if (target == 0) {
            clip.frames = std::move(c.frames);
        }
        clip.heads.push_back(std::move(c.truth));
    }
    // crossing is the first frame with the largest overlap, since the strict > keeps the earlier
    // of equal overlaps. It stays 0 if heads 0 and 1 never meet.
    double most = 0;
    bool out = false;
    for (int n = 0; n < plan.frames; n++) {
        const cv::Rect2d& a = clip.heads[0][static_cast<size_t>(n)];
        const cv::Rect2d& b = clip.heads[1][static_cast<size_t>(n)];
        const double shared = (a & b).area();
        if (shared > most) {
            most = shared;
            clip.crossing = n;
        }
        // leaves is the first frame after 100 where head 1's box is empty. returns is the first
        // later frame where it has area again, and it stays 0 if the head never comes back.
        if (n > 100 && b.area() == 0 && !out) {
            out = true;
            clip.leaves = n;
        }
        if (out && clip.returns == 0 && b.area() > 0) {
            clip.returns = n;
        }
    }
    return clip;
}

} // namespace test
