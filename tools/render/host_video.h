// Pictures on the host's scale written as a video or a single image, in the format the file
// name asks for (the demo's saved clip and contact sheet). The pictures are taken to come
// from 8-bit RGB, as the demo makes them, and go back through the host's own conversion.
#pragma once

#include <memory>
#include <string>

#include "sim/host_sim.h"

namespace tools {

struct VideoInfo {
    int width = 0;
    int height = 0;
    int frames = 0;
    int rate_num = 30, rate_den = 1;
};

class FrameWriter {
  public:
    virtual ~FrameWriter() = default;
    virtual void write(const sim::Image& image) = 0;
    // Completes the file; Failure when it could not be written.
    virtual void finish() = 0;
};

// Writes to path in the format that name asks for.
std::unique_ptr<FrameWriter> create_video(const std::string& path, const std::string& name,
                                          const VideoInfo& info);

} // namespace tools
