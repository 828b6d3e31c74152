// What the editor's numbering (read_options.h) means for a video, in the words every command
// says it in: how frame n is found, and what frame 0 is when the video's first timestamp is not
// 0.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "tools/video/read_options.h"

namespace tools {

// "25" or "29.970": a rate as the messages give it.
std::string rate_text(AVRational rate);

// "numbered by time: frame n is the picture on screen at n / 25 s" or "numbered as decoded:
// frame n is the n-th picture".
std::string numbering_text(Numbering numbering, AVRational rate);

// Empty for a video whose first timestamp (start, in time_base) is 0; else what frame 0 is and
// how to number the other way, in one line: by time, frame 0 is the picture on screen at the
// first timestamp and the others follow it at the rate; as decoded, the first picture.
std::string first_frame_note(int64_t start, AVRational time_base, Numbering numbering,
                             AVRational rate);

} // namespace tools
