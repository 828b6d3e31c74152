// A text subtitle stream converted into the output container's own subtitle codec, for a
// container that cannot hold it as it is (mov_text into Matroska becomes ASS, SubRip into MP4
// becomes mov_text), as ffmpeg converts it: each subtitle decoded to its text and styles and
// encoded again with the same times.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/muxer.h"

namespace tools {

class SubtitleReencoder {
  public:
    // The converter for in, its output stream added to muxer, with a note giving why (why it is
    // not copied); nullptr when in is not text, or cannot be decoded or encoded (no note: the
    // caller says the stream is left out).
    static std::unique_ptr<SubtitleReencoder>
    open(Muxer& muxer, const AVStream* in, const std::string& why, std::vector<std::string>& notes);

    // One packet of the input stream, timestamps in its time base.
    void write(const AVPacket* packet);
    // Packets that did not decode (damaged subtitles), left out.
    int undecodable() const { return undecodable_; }

  private:
    explicit SubtitleReencoder(Muxer& muxer) : muxer_(muxer) {}

    Muxer& muxer_;
    AVStream* out_ = nullptr;
    CodecPtr decoder_, encoder_;
    int undecodable_ = 0;
};

} // namespace tools
