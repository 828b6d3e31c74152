// A video decoded in the editor's numbering (see frames.h): the one reader behind render and
// track.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/numbering.h"

namespace tools {

class VideoReader {
  public:
    // keep_other_streams: the packets of every other stream are handed to the packet sink (see
    // set_packet_sink) instead of being skipped.
    VideoReader(const std::string& path, const ReadOptions& options, bool keep_other_streams);
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    const VideoSummary& summary() const { return summary_; }
    AVFormatContext* input() const { return input_.get(); }
    AVStream* stream() const { return input_->streams[summary_.stream]; }
    // The first picture that decodes, as decoded (available from the start).
    const AVFrame* first_picture() const { return first_.get(); }
    // What the reader noticed on opening (several video streams, a guessed rate).
    const std::vector<std::string>& notes() const { return notes_; }

    // Packets of the other streams, with their input timestamps; those read before a sink is
    // set are kept and handed over when it is.
    void set_packet_sink(std::function<void(AVPacket*)> sink);
    // The time that the output's timestamps count from (the input's start), in AV_TIME_BASE.
    int64_t start_time() const { return format_start_; }

    struct Picture {
        int n = 0;
        FramePtr frame;  // as decoded
        int64_t pts = 0; // in time_base(), counted from start_time()
    };
    // The next frame in the chosen numbering; false after the last.
    bool next(Picture& picture);
    AVRational time_base() const;
    // Reads the rest of the input, handing the other streams' packets to the sink.
    void drain();
    // The damaged or missing stretches met so far, as one line; empty when none.
    std::string damage_report() const;

  private:
    bool decode_next(FramePtr& frame);
    int64_t slot_of(const AVFrame* frame) const;
    int64_t timestamp_of(const AVFrame* frame);
    void mark_damage(int64_t ts);
    void pass_on(AVPacket* packet);

    std::string path_;
    ReadOptions options_;
    InputPtr input_;
    CodecPtr decoder_;
    VideoSummary summary_;
    std::vector<std::string> notes_;
    bool keep_other_ = false;
    std::function<void(AVPacket*)> sink_;
    std::vector<PacketPtr> held_;
    PacketPtr packet_ = new_packet();
    bool flushed_ = false;
    bool ended_ = false;
    bool input_ended_ = false;
    AVRational rate_{0, 1};
    int64_t start_ = 0; // the video stream's start, in its time base
    int64_t format_start_ = 0;
    int64_t last_ts_ = AV_NOPTS_VALUE;

    FramePtr first_;
    FramePtr current_, pending_;
    int64_t pending_slot_ = 0;
    int next_n_ = 0;
    int64_t last_decoded_slot_ = 0;

    // Timestamps (stream time base) of damaged pictures, and the frames standing in for
    // missing ones.
    std::vector<int> damaged_;
    std::vector<int> before_first_, after_last_;
    std::string read_error_;
};

} // namespace tools
