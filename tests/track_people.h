// A fixture of two people for vlptv track --faces, made from real photographs (an astronaut's
// portrait from python3-imageio, a young man's from opencv-doc's tutorials): two heads cut out of
// photographs, moving over a photographed building, crossing once (one passing in front of the
// other), and one of them leaving the picture and coming back.
#pragma once

#include <vector>

#include "tests/track_clips.h"

namespace test {

struct PeopleClip {
    cv::Size size;
    std::vector<cv::Mat> frames;
    // Each head's true box on each frame: the visible part of the head (empty when hidden or
    // out of the picture). heads[0] is the astronaut's (behind), heads[1] the man's (in front).
    std::vector<std::vector<cv::Rect2d>> heads;
    int crossing = 0; // the frame their heads overlap most
    int leaves = 0,
        returns = 0; // the player is wholly out of the picture on frames leaves..returns-1
};

// The head of a photograph around the face the cascades find there (face box, photo pixels),
// as a sprite whose face is face_width pixels wide: the face box grown to take in the hair,
// ears and chin (1.6 times as wide, 1.9 times as tall, a tenth of its height higher), inside an
// ellipse.
Sprite photo_head(const cv::Mat& photo, const cv::Rect& face, int face_width);

// 640 x 360, `frames` frames (at least 200): the crossing near frame 50, the man out of the
// picture from about frame 142 to about 158. With `stranger`, another head (a drawn one, of other
// colours) comes in where the man would have come back, and the man does not: heads[2] is the
// stranger's.
PeopleClip two_people_clip(int frames = 200, bool stranger = false);

} // namespace test
