// Which packets of one decoder's stream FFmpeg complained about while decoding them: each packet
// is sent under a tag of its own (the decoder's opaque, which FFmpeg's frame threads copy into
// the context that decodes the packet), and an error FFmpeg logs with that context is counted
// against the tag. The packets named are the same on every run and with any number of threads,
// and no other decoder's complaints count.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tools/video/av.h"

namespace tools {

class DecodeErrors {
  public:
    DecodeErrors();
    ~DecodeErrors();
    DecodeErrors(const DecodeErrors&) = delete;
    DecodeErrors& operator=(const DecodeErrors&) = delete;

    // The packet about to be sent to decoder (timestamp in the stream's time base, or
    // AV_NOPTS_VALUE for the end): what FFmpeg logs while decoding it is counted against it.
    void sending(AVCodecContext* decoder, int64_t timestamp);
    // The packet that an error returned by avcodec_send_packet or avcodec_receive_frame
    // belongs to: the one just sent, or with frame threads the oldest one still in flight,
    // whose result FFmpeg hands back.
    int64_t failed_packet(const AVCodecContext* decoder) const;
    // The timestamps of packets whose decoding logged an error, each once, in the order the
    // packets were sent; those decoders may still be working on are held back until final.
    std::vector<int64_t> take(const AVCodecContext* decoder, bool final);

    // One packet's count, behind the decoder's opaque while it decodes.
    struct Tag;

  private:
    std::deque<std::unique_ptr<Tag>> tags_;
};

// For the log callback: counts an error FFmpeg logged with context avcl when avcl is a decoder
// working on a tagged packet; false when it is not.
bool count_decoder_error(void* avcl);

} // namespace tools
