// Fixtures made from real photographs that Debian ships, OpenCV's sample pictures (package
// opencv-doc), moved, turned and cut as a camera sees them.
#pragma once

#include <string>
#include <vector>

#include "tests/track_clips.h"

namespace test {

// A photograph from OpenCV's samples ("box.png"), 8-bit BGR; throws std::runtime_error naming
// the package to install when it is missing.
cv::Mat real_picture(const std::string& name);

// A photograph of a cookie box turned in the hand over a photographed street: it moves, turns
// about its upright axis to 70 degrees and back and tilts 20 degrees; keyframes at the ends.
Fixture turning_box(int variant = 0);
// The cookie box large (half the picture's width), moving and turning a little over a
// photographed building; keyframes at the ends.
Fixture large_box(int variant = 0);
// Two grey shots of real rooms (OpenCV's box_in_scene and basketball1: their histograms alike),
// cut at frame 60; the cookie box moves across both, elsewhere after the cut.
Fixture cut_between_rooms();

// The cookie box (120 pixels wide) moving slowly over a photographed street while a cat's head
// of about its size (imageio's chelsea.png, in an ellipse) comes the other way, passes over
// part of it about frame 60 (variant 0: in front of it; 1: behind it) and goes out of the
// picture; keyframes at the ends, on the box. other_object, when given, receives the cat's
// true box (its visible part) on each frame.
Fixture second_object_near(int variant = 0, std::vector<cv::Rect2d>* other_object = nullptr);

} // namespace test
