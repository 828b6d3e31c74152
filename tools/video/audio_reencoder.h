// An audio stream decoded and encoded again in the output container's own audio codec, for a
// container that cannot hold it as it is: decoder, conversion graph (sample format, rate and
// channel layout the encoder takes, in frames of its size), encoder, each set up by its own
// stage.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/muxer.h"

namespace tools {

class AudioReencoder {
  public:
    // The re-encoder for in, its output stream added to muxer, with a note giving why (why it
    // is not copied); nullptr, with a note saying why the stream is left out, when it cannot be
    // decoded, converted or encoded.
    static std::unique_ptr<AudioReencoder>
    open(Muxer& muxer, const AVStream* in, const std::string& why, std::vector<std::string>& notes);

    AVStream* out() const { return out_; }
    const char* encoder_name() const { return encoder_->codec->name; }
    // One packet of the input stream (timestamps in its time base); nullptr at the end, which
    // flushes the decoder, the graph and the encoder.
    void write(const AVPacket* packet);
    // Packets that did not decode (damaged audio), left out.
    int undecodable() const { return undecodable_; }

  private:
    AudioReencoder(Muxer& muxer, const AVStream* in) : muxer_(muxer), in_(in) {}
    bool open_decoder();
    bool open_encoder(const AVCodec* encoder);
    bool build_graph();
    void decode(const AVPacket* packet);
    void filter_and_encode();

    Muxer& muxer_;
    const AVStream* in_;
    AVStream* out_ = nullptr;
    CodecPtr decoder_, encoder_;
    GraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    FramePtr frame_ = new_frame();
    int64_t next_pts_ = AV_NOPTS_VALUE;
    int undecodable_ = 0;
};

// "audio stream 1 (pcm_s16le)".
std::string stream_name(const AVStream* stream);

} // namespace tools
