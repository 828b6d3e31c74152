// The frames of a render on their way through the plug-in: decoded, and handed in order to
// the workers (a thread); on a worker, what the plug-in can reach on the frame (touched.h)
// converted to the host's scale, masked by the plug-in in a lane of the headless host (several
// frames at once, their processing calls started in frame order: sim/saving_lanes.h), and
// converted back into a copy of the decoded picture, or the decoded picture itself passed on
// when nothing is masked; encoded in frame order (the calling thread). A bounded number of
// frames is in flight between the reader and the encoder.
#pragma once

#include <string>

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
};

// Renders every frame of reader into writer through the plug-in with the region file at
// regions_path imported; regions is that file's table, as the host imports it. Rethrows the
// first failure of any stage. std::logic_error when the plug-in's table or its state outside
// the recording changed while the frames were saved.
PipelineResult run_pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                            const std::string& regions_path, const Table& regions);

} // namespace tools
