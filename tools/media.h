// Video in and out of the host's scale. Anything ffmpeg reads or writes goes through ffmpeg,
// run as a child process with raw 8-bit RGB on a pipe (converted with the host's own rgb2yc
// and yc2rgb, which give every 8-bit colour back unchanged). Y4M is also read and written
// here without ffmpeg, its YCbCr mapped straight onto the host's scale and back, exactly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/host_sim.h"

namespace tools {

struct VideoInfo {
    int width = 0;
    int height = 0;
    int frames = 0;
    std::string rate = "30/1"; // frames per second as a fraction
};

class FrameReader {
  public:
    virtual ~FrameReader() = default;
    const VideoInfo& info() const { return info_; }
    // The next frame in the host's scale (width * height pixels); false after the last.
    virtual bool next(sim::Image& image) = 0;

  protected:
    VideoInfo info_;
};

class FrameWriter {
  public:
    virtual ~FrameWriter() = default;
    virtual void write(const sim::Image& image) = 0;
    // Completes the file; Failure when it could not be written.
    virtual void finish() = 0;
};

// .y4m natively; anything else through ffprobe and ffmpeg. Failure for a missing or unreadable
// file, a missing ffmpeg, or a file without video.
std::unique_ptr<FrameReader> open_video(const std::string& path);

struct WriteOptions {
    bool lossless = false; // FFV1 with the RGB kept, for containers that take it (.mkv, .avi, .nut)
};
// Writes to path, in the format its extension asks for (that of format_name, when the file
// itself carries a temporary name).
std::unique_ptr<FrameWriter> create_video(const std::string& path, const std::string& format_name,
                                          const VideoInfo& info, WriteOptions options = {});

// Y4M's 8-bit video range (Y 16..235, Cb/Cr 16..240) on the host's scale and back.
PIXEL_YC y4m_to_host(int y, int cb, int cr);
void host_to_y4m(PIXEL_YC p, unsigned char& y, unsigned char& cb, unsigned char& cr);

// Runs a program (no shell) and returns what it wrote to standard output; Failure naming the
// program when it is missing or fails.
std::string run_program(const std::vector<std::string>& argv);

} // namespace tools
