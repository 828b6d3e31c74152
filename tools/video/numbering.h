// Which decoded picture is on screen for each frame of a video, and how many frames it has, in
// the editor's numbering (see read_options.h). Plain integers in, frame numbers out: nothing
// here decodes, so the rules can be tried on any sequence of timestamps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

#include "tools/video/read_options.h"

namespace tools {

// What a container says about the length of a video stream.
struct StreamLength {
    AVRational time_base{1, 1};        // of the stream's timestamps
    int64_t start = 0;                 // the stream's first timestamp, in time_base
    int64_t duration = AV_NOPTS_VALUE; // the stream's own duration, in time_base
    // The container's duration and start, in AV_TIME_BASE units.
    int64_t container_duration = AV_NOPTS_VALUE;
    int64_t container_start = 0;
};

// The number of frames at rate that the container states: the stream's duration, else the
// container's counted from the stream's start; nothing when it states neither.
std::optional<int64_t> stated_frames(const StreamLength& length, AVRational rate);
// The number of frames at rate up to end (the end of the stream's last packet, in time_base).
int64_t frames_until(int64_t end, const StreamLength& length, AVRational rate);
// A count as the tools hold it: at least 1, at most INT32_MAX.
int frame_count(int64_t count);

// The stream's first timestamp: the one the stream states, else the first picture's (which
// is itself 0 when the decoder gives none).
int64_t stream_start(int64_t stated, int64_t first_picture);

class FrameNumbering {
  public:
    struct Timing {
        Numbering numbering = Numbering::time;
        AVRational time_base{1, 1};  // of the pictures' timestamps
        AVRational rate{25, 1};      // frames per second of the time numbering
        int64_t start = 0;           // the stream's first timestamp, in time_base
        int64_t container_start = 0; // in AV_TIME_BASE units: output timestamps count from it
        int frames = 1;              // the count announced
    };

    // How the picture of a frame relates to it.
    enum class Shows {
        own,          // the picture whose time it is
        repeat,       // an earlier picture again: none has this frame's time
        before_first, // the first picture, whose time comes later
        after_last,   // the last picture again, after its time: the pictures ended early
    };
    struct Frame {
        int n = 0;
        int64_t picture = 0; // in decode order, from 0
        Shows shows = Shows::own;
        int64_t pts = 0; // in output_time_base(), counted from the container's start
    };

    // std::invalid_argument when the rate or the time base is not positive.
    explicit FrameNumbering(const Timing& timing);

    int frames() const { return timing_.frames; }
    // The time base of Frame::pts: 1 / rate by time, the stream's as decoded.
    AVRational output_time_base() const;

    // A decoded picture's timestamp as used: a missing one (AV_NOPTS_VALUE) is taken as one
    // frame after the last picture's, or the start for the first.
    int64_t timestamp(int64_t decoded);

    // The next picture in decode order, with its timestamp from timestamp() and how long it
    // lasts (time_base; 0 or less when not known: one frame).
    void add(int64_t timestamp, int64_t duration = 0);
    // No picture comes after the last one added.
    void end();
    // The next frame, when the pictures added so far decide it. Nothing when the next
    // picture is needed first (wants_picture()) or when every frame has been given (done()).
    // By time, exactly frames() frames come, numbered 0, 1, ... (none when no picture was
    // added at all); as decoded, one for each picture. The pictures shown never go back in
    // decode order.
    std::optional<Frame> next();
    bool wants_picture() const;
    bool done() const;
    // The earliest picture a later frame can still show: older ones can be let go.
    int64_t oldest_needed() const;

    // A stretch of damaged video at the given timestamp (AV_NOPTS_VALUE: where the last
    // picture was, or as decoded the picture being decoded). As decoded, a timestamp names the
    // picture that has it, else the first one after it.
    void mark_damage(int64_t timestamp);

    // The frames each finding names, in order and each once. Damaged: where damage was met,
    // and the frames next to it that repeat an earlier picture after that picture's time (the
    // pictures of their own time are missing). After last: every frame after the last
    // picture's time.
    struct Findings {
        std::vector<int> damaged;
        std::vector<int> before_first;
        std::vector<int> after_last;
        // By time: a picture came after the count's last frame (the container states less
        // than the pictures last); it and any after it are shown in no frame.
        bool goes_on = false;
        // By time: pictures whose time falls between two frames after another picture's, shown
        // in no frame (a rate below the video's: --rate 20 on 30 frames per second).
        int64_t unshown = 0;
    };
    Findings findings() const;

  private:
    struct Held {
        int64_t index = 0;
        int64_t slot = 0;     // the frame whose time the picture has
        int64_t end_slot = 0; // the first frame after the picture's time
        int64_t timestamp = 0;
    };
    int64_t slot_of(int64_t timestamp) const;
    Frame frame(int n, const Held& held, Shows shows);

    Timing timing_;
    int64_t last_timestamp_ = AV_NOPTS_VALUE;
    int64_t added_ = 0;
    std::optional<Held> current_, pending_;
    std::optional<int64_t> shown_; // the picture of the last frame that showed its own or again
    std::optional<int64_t> given_; // the picture of the last frame given, however it showed it
    int64_t unshown_ = 0;
    bool ended_ = false;
    int next_n_ = 0;
    // Timestamps of damage (by time), or the pictures being decoded at it (as decoded).
    std::vector<int64_t> damage_;
    // As decoded: timestamps of damage, and of every picture in decode order.
    std::vector<int64_t> damage_at_, picture_times_;
    std::vector<int> before_first_, after_last_;
    // Frames that repeat an earlier picture after its time.
    std::vector<int> missing_;
};

} // namespace tools
