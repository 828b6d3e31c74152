// The frames of a render on their way through the plug-in: decoded (a thread), converted to
// the host's scale (workers), masked by the plug-in in the headless host (the calling thread,
// one frame at a time, in order), converted back (workers) and encoded (a thread), with a
// bound on the frames in flight between the stages.
#pragma once

#include <string>

#include "tools/render/pixels.h"
#include "tools/video/reader.h"
#include "tools/video/writer.h"

namespace tools {

struct PipelineResult {
    int frames_written = 0;
    // Pictures the reader still had when the host had saved every frame it counts.
    int left_over = 0;
    double frames_per_second = 0;
};

// Renders every frame of reader into writer through the plug-in with the region file at
// regions_path imported. Rethrows the first failure of any stage.
PipelineResult run_pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                            const std::string& regions_path);

} // namespace tools
