// vlptv render: a video masked as the host saves it with a region file imported.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "region/region.h"
#include "sim/host_sim.h"
#include "tools/video/read_options.h"

namespace tools {

// What a careful user does in the host so that saving applies an imported table unchanged, on
// a host whose video is open and not yet shown: show the first frame (the plug-in's first
// processing call), import the region file through the dialog, untick "write" and
// "auto-write" (saving would otherwise record the controls into the table), then save. each
// receives every saved picture where it lies in the host's buffer. Failure when the file
// cannot be imported.
void play_render_session(sim::Host& host, const std::string& regions_path,
                         const std::function<void(int, const PIXEL_YC*, int stride)>& each);
// Its first stages alone: the first frame shown, the region file imported, "write" and
// "auto-write" unticked; the host is then ready to save any frame as render saves it.
void import_for_saving(sim::Host& host, const std::string& regions_path);

struct RenderRequest {
    std::string regions;
    std::string input;
    std::string output;
    bool lossless = false;
    bool overwrite = false;
    ReadOptions read;
};

// Renders, printing what it will write, notes and warnings, a progress line on a terminal and
// a summary at the end; Failure for bad input, leaving no output behind.
void render(const RenderRequest& request);

// The one warning about what the plug-in cannot mask in a video of width x height with the
// given table over its first frames; empty when nothing is out of its reach.
std::string reach_warning(const std::vector<REGION>& table, int frames, int width, int height);

} // namespace tools
