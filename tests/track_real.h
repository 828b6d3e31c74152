// Fixtures made from real photographs that Debian ships, OpenCV's sample pictures (package
// opencv-doc), moved, turned and cut as a camera sees them.
#pragma once

#include <string>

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

} // namespace test
