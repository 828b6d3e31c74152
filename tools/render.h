// vlptv render: a video masked as the host saves it with a region file imported.
#pragma once

#include <functional>
#include <string>

#include "sim/host_sim.h"

namespace tools {

// What a careful user does in the host so that saving applies an imported table unchanged, on
// a host whose video is open and not yet shown: show the first frame (the plug-in's first
// processing call), import the region file through the dialog, untick "write" and
// "auto-write" (saving would otherwise record the controls into the table), then save. each
// receives every saved frame. Failure when the file cannot be imported.
void play_render_session(sim::Host& host, const std::string& regions_path,
                         const std::function<void(int, const sim::Image&)>& each);

struct RenderRequest {
    std::string regions;
    std::string input;
    std::string output;
    bool lossless = false;
};

// Renders, printing a progress line on a terminal and a summary at the end; Failure for bad
// input, leaving no output behind.
void render(const RenderRequest& request);

} // namespace tools
