// How the tracker meets a video: it reads the frames (how many, of what size, and each in order
// as an 8-bit BGR picture), and writes a preview video of its own pictures. The command line
// hands it the video reader's frames (numbered as render numbers them) and the video writer;
// tests hand it frames made in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tools::tracking {

struct SourceFacts {
    cv::Size picture; // as stored
    int frames = 0;
    double rate = 30.0; // frames per second
    // Said before the work: how the frames are numbered where that may surprise (a video whose
    // first timestamp is not 0).
    std::vector<std::string> notes;
};

// Pictures written one after another into a video file.
class PictureSink {
  public:
    virtual ~PictureSink() = default;
    // The next picture: 8-bit BGR of the size the file was opened for.
    virtual void write(const cv::Mat& bgr) = 0;
    // Completes the file; Failure when it cannot be written.
    virtual void finish() = 0;
};

// Opens a video file at path, in the format the file name `name` asks for (messages name it),
// for pictures of `size` at `rate` frames per second; Failure when it cannot be written.
using VideoOpener = std::function<std::unique_ptr<PictureSink>(
    const std::string& path, const std::string& name, cv::Size size, double rate)>;

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Known before any frame is read.
    virtual SourceFacts facts() = 0;
    // Calls each(n, bgr) for frames n = 0, 1, ... in order, each scaled to size, until each
    // returns false or the frames end. bgr is valid during the call only. Failure for a video
    // that cannot be read.
    virtual void read(cv::Size size,
                      const std::function<bool(int n, const cv::Mat& bgr)>& each) = 0;
    // Where previews of this video are written (see VideoOpener).
    virtual std::unique_ptr<PictureSink>
    open_video(const std::string& path, const std::string& name, cv::Size size, double rate) = 0;
};

} // namespace tools::tracking
