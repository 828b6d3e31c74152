// The output's one encoded video stream: the encoder set up for the pictures it is given, the
// conversion of those pictures into the encoder's format, and the stream it writes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/video/format.h"
#include "tools/video/muxer.h"
#include "tools/video/writer.h"

namespace tools {

// The user's choice of the video encoder and its settings, as ffmpeg's -c:v, -crf and -preset.
struct EncoderSettings {
    std::string encoder; // by name; empty for the output format's default
    std::optional<std::string> crf;
    std::optional<std::string> preset;
};

// choice with the settings applied: the encoder named, its options given. UsageError naming the
// setting for an encoder this FFmpeg lacks or the output's format cannot hold, and for a value
// the encoder does not take (found by opening it on a small picture with the settings).
void apply_encoder_settings(OutputChoice& choice, const std::string& output_name,
                            const EncoderSettings& settings);

class VideoEncoder {
  public:
    // Opens the encoder choice names for pictures of the given kind and adds its stream to
    // muxer. Notes say what the encoder does not keep. Failure when the encoder refuses.
    VideoEncoder(Muxer& muxer, const OutputChoice& choice, const VideoFormat& format,
                 const PictureFormat& pictures, std::vector<std::string>& notes);

    AVStream* stream() const { return stream_; }
    AVPixelFormat pixel_format() const { return encoder_->pix_fmt; }

    // A picture in the PictureFormat given, converted to the encoder's; safe from several
    // threads.
    FramePtr to_encoder(FramePtr picture) const;
    // Encodes one picture (in the encoder's format) with its timestamp in the format's time
    // base; a timestamp that does not rise (damaged input) is moved just past the last one.
    // One thread at a time.
    void write(AVFrame* picture, int64_t pts);
    // Flushes the encoder.
    void finish();
    // What the constant rate of the encoder lost (pictures on the same frame time), for a
    // warning; empty when nothing.
    std::string losses() const;

  private:
    int open(const OutputChoice& choice, const VideoFormat& format, AVPixelFormat pix_fmt,
             AVRational time_base, AVRational rate, std::vector<std::string>& notes);
    void set_colour(const VideoFormat& format);
    void set_fields(AVFieldOrder order, std::vector<std::string>& notes);
    void encode(AVFrame* picture, int64_t pts);
    void add_stream(const VideoFormat& format);

    Muxer& muxer_;
    CodecPtr encoder_;
    std::unique_ptr<FramePool> frames_;
    AVStream* stream_ = nullptr;
    PictureFormat pictures_;
    AVColorSpace colorspace_ = AVCOL_SPC_UNSPECIFIED;
    AVRational time_base_; // of the timestamps handed to write
    bool interlaced_ = false, top_first_ = false;
    int64_t last_pts_ = AV_NOPTS_VALUE;
    // An encoder of a constant rate (MPEG-1/2): gaps filled with the picture before.
    bool one_rate_ = false;
    FramePtr previous_;
    AVRational rate_;              // the video's
    int64_t end_ = AV_NOPTS_VALUE; // of the last picture's time, in the encoder's time base
    int dropped_ = 0;
};

} // namespace tools
