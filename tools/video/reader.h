// A video decoded in the editor's numbering (see numbering.h): the one reader behind render and
// track.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/decode_errors.h"
#include "tools/video/format.h"
#include "tools/video/numbering.h"

namespace tools {

class VideoReader {
  public:
    // keep_other_streams: the packets of every other stream are handed to the packet sink (see
    // set_packet_sink) instead of being skipped.
    VideoReader(const std::string& path, const ReadOptions& options, bool keep_other_streams);
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The video as found on opening: its size, its frames in the chosen numbering, its rate,
    // the time base of Picture::pts, its colour and field tags.
    const VideoFormat& format() const { return format_; }
    const std::string& path() const { return path_; }
    int stream_index() const { return stream_index_; }
    AVFormatContext* input() const { return input_.get(); }
    AVStream* stream() const { return input_->streams[stream_index_]; }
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
        int64_t pts = 0; // in format().time_base, counted from start_time()
    };
    // The next frame in the chosen numbering; false after the last.
    bool next(Picture& picture);
    // Reads the rest of the input, handing the other streams' packets to the sink.
    void drain();
    // The damaged or missing stretches met so far, as one line; empty when none.
    std::string damage_report() const;
    // How the frames are numbered: what FrameNumbering is given, for readers that number the
    // same pictures another way round (random access).
    FrameNumbering::Timing timing() const;

  private:
    // The stages of opening, in order.
    void skip_other_streams();
    void decode_first_picture();
    int count_frames(int64_t start) const;
    void describe();

    bool decode_next(FramePtr& frame, bool& damaged);
    bool send_next_packet();
    void add_picture(FramePtr frame, bool damaged);
    void mark_damage(int64_t timestamp);
    void mark_logged_damage(bool final);
    void pass_on(AVPacket* packet);

    std::string path_;
    ReadOptions options_;
    InputPtr input_;
    int stream_index_ = 0;
    DecodeErrors decode_errors_;          // outlives the decoder, whose threads count into it
    std::shared_ptr<void> decoded_pools_; // kept longer than the decoder
    CodecPtr decoder_;
    AVRational rate_{25, 1};
    int64_t format_start_ = 0;
    VideoFormat format_;
    std::vector<std::string> notes_;
    std::optional<FrameNumbering> numbering_;

    bool keep_other_ = false;
    std::function<void(AVPacket*)> sink_;
    std::vector<PacketPtr> held_;
    PacketPtr packet_ = new_packet();
    bool flushed_ = false;
    bool input_ended_ = false;

    FramePtr first_;
    bool first_damaged_ = false;
    // Decoded pictures a frame may still show, by their index in decode order.
    std::deque<std::pair<int64_t, FramePtr>> pictures_;
    int64_t decoded_ = 0;
    // Damage met before the numbering was known (while the first picture decoded).
    std::vector<int64_t> early_damage_;
    std::string read_error_;
};

} // namespace tools
