// An output file: one video stream encoded from the pictures it is given, and every other
// stream of the input carried over (copied, or re-encoded when the container cannot hold it),
// with the input's chapters and metadata. An input video that is shown turned (its display
// matrix) keeps the matrix where the container stores it; elsewhere the pictures are turned
// as players turn them, so that the output plays as the input does.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/format.h"
#include "tools/video/turn.h"

namespace tools {

// The pictures handed to a VideoWriter.
struct PictureFormat {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int depth = 8;           // bits of each sample worth keeping
    bool full_range = false; // of YCbCr samples
    bool rgb = false;        // RGB pictures (encoded as YCbCr the way swscale converts them)
    bool alpha = false;      // an alpha plane or byte worth keeping
};

// The output format and video encoder for a file name, checked before any work: Failure
// naming the file when FFmpeg has no format or encoder for it, or when lossless is asked of a
// container that cannot hold FFV1.
struct OutputChoice {
    const AVOutputFormat* format = nullptr;
    const AVCodec* encoder = nullptr;
    // Options of the encoder's own ("crf", "preset"), given to it as it opens.
    std::vector<std::pair<std::string, std::string>> encoder_options;
};
OutputChoice choose_output(const std::string& name, bool lossless);
// Failure when name is one picture file (an image name without a frame number pattern) and the
// video has more than one frame: the file would hold the last picture alone.
void check_frames_fit(const OutputChoice& choice, const std::string& name, int frames);

class Muxer;
class VideoEncoder;
class CarriedStream;

// The input whose other streams, chapters and metadata an output carries over.
struct CarriedInput {
    AVFormatContext* input = nullptr;
    int video_stream = -1; // the stream the writer encodes instead
    int64_t start = 0;     // the input's start (AV_TIME_BASE): output timestamps count from it
};

class VideoWriter {
  public:
    // Writes to path in the format chosen for name (messages name name): a video stream of
    // the given format from pictures of the given kind, and what carried holds. Failure
    // before any picture when the input is shown turned in a way the container cannot store
    // and the writer cannot apply, naming containers that store it.
    VideoWriter(const std::string& path, const std::string& name, const OutputChoice& choice,
                const VideoFormat& format, const PictureFormat& pictures,
                const CarriedInput& carried = {});
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // What is not kept as it came, one line each.
    const std::vector<std::string>& notes() const { return notes_; }

    // A picture in the PictureFormat given, converted to the encoder's, ready for write_video;
    // safe to call from several threads.
    FramePtr to_encoder(FramePtr picture) const;
    // Encodes one picture (in the encoder's format) with its timestamp in format.time_base,
    // moved just past the last one when it does not rise (damaged input); one thread at a time.
    void write_video(AVFrame* picture, int64_t pts);
    // A packet of another input stream, with the input's timestamps; safe alongside
    // write_video.
    void copy_packet(AVPacket* packet);
    // Flushes the encoders and completes the file.
    void finish();
    // What the carried streams lost on the way (damaged audio left out), one line each; known
    // after finish.
    std::vector<std::string> losses() const;

  private:
    VideoFormat turned(const std::string& name, const VideoFormat& format, PictureFormat& pictures);
    void carry_video_tags(const AVStream* source);
    void carry_streams();
    void carry_programs();

    std::unique_ptr<Muxer> muxer_;
    Turn turn_ = Turn::none;
    std::unique_ptr<FramePool> turned_frames_;
    std::unique_ptr<VideoEncoder> video_;
    CarriedInput input_;
    std::vector<std::unique_ptr<CarriedStream>> carried_; // by input stream index
    std::vector<std::string> notes_;
};

} // namespace tools
