// An output file: one video stream encoded from the host's pictures, and every other stream of
// the input carried over (copied, or re-encoded when the container cannot hold it).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/video/av.h"

namespace tools {

struct VideoFormat {
    int width = 0, height = 0;
    AVRational sample_aspect{0, 1};
    AVRational rate{25, 1};      // nominal frames per second
    AVRational time_base{1, 25}; // of the timestamps handed to write_video
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
};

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
};
OutputChoice choose_output(const std::string& name, bool lossless);

class VideoWriter {
  public:
    // Writes to path in the format chosen for name (messages name name). input, when given, is
    // the file whose other streams, chapters and metadata are carried over (except its stream
    // video_stream, which this writer encodes); their packets come through copy_packet with
    // the input's timestamps, counted from input_start (AV_TIME_BASE).
    VideoWriter(const std::string& path, const std::string& name, const OutputChoice& choice,
                const VideoFormat& format, const PictureFormat& pictures,
                AVFormatContext* input = nullptr, int video_stream = -1, int64_t input_start = 0);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // What is not kept as it came, one line each.
    const std::vector<std::string>& notes() const { return notes_; }

    // A picture in the PictureFormat given, converted to the encoder's, ready for write_video;
    // safe to call from several threads.
    FramePtr to_encoder(FramePtr picture) const;
    // Encodes one picture (in the encoder's format) with its timestamp, moved just past the last
    // one when it does not rise (damaged input); one thread at a time.
    void write_video(AVFrame* picture, int64_t pts);
    // A packet of another input stream; safe alongside write_video.
    void copy_packet(AVPacket* packet);
    // Flushes the encoders and completes the file.
    void finish();

  private:
    struct Carried;
    void mux(AVPacket* packet);
    void drain_video(bool flush);

    std::string name_;
    AVFormatContext* output_ = nullptr;
    CodecPtr encoder_;
    std::unique_ptr<FramePool> encoder_frames_;
    AVStream* video_ = nullptr;
    PictureFormat pictures_;
    AVColorSpace colorspace_ = AVCOL_SPC_UNSPECIFIED;
    bool interlaced_ = false, top_first_ = false;
    std::vector<std::unique_ptr<Carried>> carried_; // by input stream index
    std::vector<std::string> notes_;
    int64_t input_start_ = 0;
    std::mutex mux_mutex_;
    int64_t last_pts_ = AV_NOPTS_VALUE;
};

} // namespace tools
