// One frame as render saves it, for a viewer: the picture goes through the same pixel mapping
// and the same host session as render() (show the first frame, import the table through the
// dialog, untick "write" and "auto-write", save), but only the one frame is saved.
#pragma once

#include <string>

#include "tools/tables/table.h"
#include "tools/rendering/pixels.h"
#include "tools/video/av.h"

namespace tools {

class FramePreview {
  public:
    // first: the video's first picture as decoded, which decides the mapping as in render();
    // frames: the video's frame count, as the host reports it.
    FramePreview(const AVFrame* first, int frames);

    // Frame n of the video, whose picture (as decoded) is given, saved by the plug-in with the
    // table imported: the picture render hands its encoder, in the mapping's format. Uses the
    // plug-in linked into this program, so no render may run meanwhile (the plug-in's state
    // is one for the whole program). Failure when the table cannot be imported or the picture
    // cannot be converted.
    FramePtr frame(const Table& table, int n, const AVFrame* picture) const;

    // What the mapping does not keep exactly (empty when it keeps everything).
    const std::string& note() const { return note_; }

  private:
    int width_, height_, frames_;
    AVPixelFormat format_;
    std::string note_;
    PixelMapping mapping_;
};

} // namespace tools
