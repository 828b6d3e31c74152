// The frames of a render on their way through the plug-in: decoded, and handed in order to
// the workers (a thread); on a worker, what the plug-in can reach on the frame (touched.h)
// converted to the host's scale, masked by the plug-in in a lane of the headless host (several
// frames at once, their processing calls started in frame order: sim/saving_lanes.h; with
// several tables, by each table's plug-in in turn: plugin_chain.h), and converted back into a
// copy of the decoded picture, or the decoded picture itself passed on when nothing is masked;
// encoded in frame order (the calling thread). A bounded number of frames is in flight between the
// reader and the encoder.
#pragma once

#include <string>
#include <vector>

#include "tools/rendering/pixels.h"
#include "tools/tables/table.h"
#include "tools/video/reader.h"
#include "tools/video/writer.h"

namespace tools {

struct PipelineResult {
    int frames_written = 0;
    int frames_changed = 0; // frames whose pixels an effect changed
    // Pictures the reader still had when the host had saved every frame it counts.
    int left_over = 0;
    double frames_per_second = 0;
    int most_frames_at_once = 0; // in the plug-in's processing call at the same time
    // With several tables, the frames on which each changed some pixel; empty with one.
    std::vector<int> frames_changed_by_table;
};

// A region file to import, and its table as the host imports it. With --whole, the
// fingerprints of the files of its stretches (tools/tables/stretches.h) as read before the
// work, 0 for a file that is missing.
struct RegionFile {
    std::string path;
    Table table;
    std::vector<size_t> fingerprints = {};
};

// Renders every frame of reader into writer through the plug-in with each region file
// imported, in the order given (tools/rendering/plugin_chain.h); with whole, through the
// plug-in's effects with its caps lifted, frame f with entry f of each table's stretches
// (tools/rendering/whole_chain.h). Rethrows the first failure of
// any stage. std::logic_error when a plug-in's table or its state outside the recording
// changed while the frames were saved.
PipelineResult run_pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                            const std::vector<RegionFile>& tables, bool whole = false);

} // namespace tools
