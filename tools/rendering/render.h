// vlptv render: a video masked as the host saves it with a region file imported.
#pragma once

#include <string>

#include "tools/video/read_options.h"
#include "tools/video/video_encoder.h"

namespace tools {

struct RenderRequest {
    std::string regions;
    std::string input;
    std::string output;
    bool lossless = false;
    EncoderSettings encoder; // the user's; nothing given keeps the defaults
    bool overwrite = false;
    ReadOptions read;
};

// Renders, printing what it will write, notes and warnings, a progress line on a terminal and
// a summary at the end; Failure for bad input, leaving no output behind.
void render(const RenderRequest& request);

} // namespace tools
