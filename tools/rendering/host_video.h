// Pictures on the host's scale written as a video or a single image, in the format the file
// name asks for (the demo's saved clip and contact sheet). The pictures are taken to come
// from 8-bit RGB, as the demo makes them, and go back through the host's own conversion.
#pragma once

#include <memory>
#include <string>

#include "sim/host_sim.h"
#include "tools/rendering/pixels.h"
#include "tools/video/format.h"
#include "tools/video/writer.h"

namespace tools {

// Square pixels of width x height at rate frames per second, timestamped frame by frame.
VideoFormat host_video_format(int width, int height, AVRational rate);

class HostVideoWriter {
  public:
    // Writes to path in the format that name asks for; messages name name.
    HostVideoWriter(const std::string& path, const std::string& name, const VideoFormat& format);
    void write(const sim::Image& image);
    // Completes the file; Failure when it could not be written.
    void finish();

  private:
    PixelMapping mapping_;
    VideoFormat format_;
    std::unique_ptr<VideoWriter> writer_;
    int64_t next_pts_ = 0;
};

} // namespace tools
