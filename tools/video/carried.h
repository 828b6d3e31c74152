// The input's other streams carried into the output: each copied as it is when the container
// holds its codec, audio re-encoded and text subtitles converted into the container's own codec
// otherwise, anything else left out with a note.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/video/audio_reencoder.h"
#include "tools/video/muxer.h"
#include "tools/video/subtitle_reencoder.h"

namespace tools {

class CarriedStream {
  public:
    // The stream in carried into muxer, or nullptr with a note naming it.
    static std::unique_ptr<CarriedStream> carry(Muxer& muxer, const AVStream* in,
                                                std::vector<std::string>& notes);

    // One packet with the input's timestamps, which count from input_start (AV_TIME_BASE).
    void write(AVPacket* packet, int64_t input_start);
    // Flushes a re-encoded stream.
    void finish();
    // What was lost on the way, for a warning; empty when nothing.
    std::string losses() const;
    // The stream written into the output.
    const AVStream* out() const { return out_; }

  private:
    CarriedStream(Muxer& muxer, const AVStream* in) : muxer_(muxer), in_(in) {}
    void copy_stream();

    Muxer& muxer_;
    const AVStream* in_;
    AVStream* out_ = nullptr;
    std::unique_ptr<AudioReencoder> audio_;
    std::unique_ptr<SubtitleReencoder> subtitles_;
};

// The stream's side data (display rotation, HDR metadata) onto another stream, but for the
// kind left out.
void copy_side_data(const AVStream* from, AVStream* to,
                    AVPacketSideDataType left_out = AV_PKT_DATA_NB);

} // namespace tools
