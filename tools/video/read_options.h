// The options every command that reads pictures takes (--numbering, --rate, --stream).
#pragma once

#include <string>

namespace tools {

// How frames are numbered.
//  time:    frame n is the frame on screen at start + n / rate (the last one whose timestamp is
//           at or before that time), as readers that convert to a constant rate count them;
//  decoded: frame n is the n-th decoded frame.
enum class Numbering { time, decoded };

struct ReadOptions {
    Numbering numbering = Numbering::time;
    // Frames per second as num / den; 0 / 0 takes the video stream's nominal rate.
    int rate_num = 0;
    int rate_den = 0;
    // The input's stream index; -1 takes the video stream that ffmpeg would pick.
    int stream = -1;
    // Decoding threads; 0 takes one per core. Which frames are named damaged does not depend
    // on it, though FFmpeg may conceal damage differently with other counts.
    int threads = 0;
};

// Sets options.rate_* from "30", "29.97", "30000/1001" or "ntsc"; UsageError naming the text
// otherwise.
void parse_rate(const std::string& text, ReadOptions& options);
// "time" or "decoded"; UsageError otherwise.
Numbering parse_numbering(const std::string& text);

} // namespace tools
