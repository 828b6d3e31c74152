// The frames of a render on their way through the plug-in: decoded (a thread); what the
// plug-in can reach on each frame (touched.h) converted to the host's scale (workers); masked
// by the plug-in in the headless host (the calling thread, one frame at a time, in order);
// converted back into a copy of the decoded picture, or the decoded picture itself passed on
// when nothing is masked (workers); encoded (a thread). At most four frames wait between
// two stages.
#pragma once

#include <string>

#include "tools/tables/table.h"
#include "tools/rendering/pixels.h"
#include "tools/video/reader.h"
#include "tools/video/writer.h"

namespace tools {

struct PipelineResult {
    int frames_written = 0;
    int frames_changed = 0; // frames whose pixels an effect changed
    // Pictures the reader still had when the host had saved every frame it counts.
    int left_over = 0;
    double frames_per_second = 0;
};

// Renders every frame of reader into writer through the plug-in with the region file at
// regions_path imported; regions is that file's table, as the host imports it. Rethrows the
// first failure of any stage.
PipelineResult run_pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                            const std::string& regions_path, const Table& regions);

} // namespace tools
