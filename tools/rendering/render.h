// vlptv render: a video masked as the host saves it with a region file imported.
#pragma once

#include <string>
#include <vector>

#include "tools/video/read_options.h"
#include "tools/video/video_encoder.h"

namespace tools {

struct RenderRequest {
    std::string regions; // the region file, or the first of several
    // The region files applied after it, in order, each by a plug-in of its own on each frame
    // (tools/rendering/plugin_chain.h); at most most_tables files in all.
    std::vector<std::string> later_regions;
    std::string input;
    std::string output;
    bool lossless = false;
    EncoderSettings encoder; // the user's; nothing given keeps the defaults
    bool overwrite = false;
    // --whole: the boxes masked wherever they lie, with the plug-in's effects as if its caps
    // were not there, and a video of any length, its table continued in the files beside the
    // region file (tools/tables/stretches.h). The saved video then differs from AviUtl's.
    bool whole = false;
    ReadOptions read;
};

// Renders, printing what it will write, notes and warnings, a progress line on a terminal and
// a summary at the end (with several tables, a line for what each masked); Failure for bad
// input, leaving no output behind; UsageError for one region file given twice or more tables
// than most_tables.
void render(const RenderRequest& request);

} // namespace tools
