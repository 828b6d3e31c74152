// The output container: opened for a file, written packet by packet from several threads, and
// completed. Every encoder's packets reach it through encode_and_mux.
#pragma once

#include <mutex>
#include <string>

#include "tools/video/av.h"

namespace tools {

class Muxer {
  public:
    // The container format for path; messages name name. Failure when FFmpeg cannot make it.
    Muxer(const std::string& path, const std::string& name, const AVOutputFormat* format);
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    AVFormatContext* context() const { return output_; }
    const AVOutputFormat* format() const { return output_->oformat; }
    const std::string& name() const { return name_; }
    AVStream* add_stream();

    // Opens the file and writes the container's header, once every stream is added.
    void write_header();
    // One packet, its timestamps in its stream's time base; safe from several threads.
    void mux(AVPacket* packet);
    // Writes the trailer and closes the file.
    void finish();

  private:
    std::string path_, name_;
    AVFormatContext* output_ = nullptr;
    std::mutex mutex_;
};

// Sends frame to encoder (nullptr flushes it) and muxes every packet it gives back into
// stream. what names the frame in the failure ("a picture", "the audio of stream 1").
void encode_and_mux(Muxer& muxer, AVCodecContext* encoder, const AVFrame* frame, AVStream* stream,
                    const std::string& what);

} // namespace tools
