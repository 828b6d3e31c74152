// vlptv demo: an editing session on a built-in clip, played through the plug-in's own keys and
// check boxes, then the region file, the clip as it was, the masked video and a contact sheet.
#pragma once

#include <string>

#include "sim/host_sim.h"

namespace tools {

// The built-in clip: a ball that crosses the picture on a wave and a box sliding the other
// way, over a textured sky and ground.
struct DemoClip {
    static constexpr int width = 320;
    static constexpr int height = 240;
    static constexpr int frames = 120;
    static constexpr int ball_radius = 16;
    static int ball_x(int frame);
    static int ball_y(int frame);
    static sim::Video make();
};

// The effects the session switches on, one set per quarter of the clip.
unsigned demo_effects(int frame);

// Plays the session into dir (created if missing) and prints where each file is. Writes
// VLPT-V.dat, clip.mp4 (the clip as it was), masked.mp4 (as the host saves it) and preview.png
// (original | editing view | saved result, for four frames).
void demo(const std::string& dir);

} // namespace tools
