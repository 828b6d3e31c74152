/*
 * Builds the sentences that commands print about frame numbering. rate_text formats a rate, and
 * numbering_text says how frame n is found. first_frame_note adds a line only when the first
 * timestamp is not 0: by time it spells out the offset with rate_text, and as decoded it reuses
 * numbering_text.
 */
#include "tools/video/numbering_text.h"

#include <cstdio>

namespace tools {

std::string rate_text(AVRational rate)
{
    char text[32];
    // A whole rate prints as an integer (25/1 gives "25"); any other prints with three decimals
    // (30000/1001 gives "29.970").
    if (rate.den == 1) {
        std::snprintf(text, sizeof text, "%d", rate.num);
    } else {
        std::snprintf(text, sizeof text, "%.3f", av_q2d(rate));
    }
    return text;
}

std::string numbering_text(Numbering numbering, AVRational rate)
{
    return numbering == Numbering::time
               ? "numbered by time: frame n is the picture on screen at n / " + rate_text(rate) +
                     " s"
               : "numbered as decoded: frame n is the n-th picture";
}

std::string first_frame_note(int64_t start, AVRational time_base, Numbering numbering,
                             AVRational rate)
{
    // A zero start, or a time base that cannot be turned into seconds, gives the empty string, so
    // callers print no note.
    if (start == 0 || time_base.num <= 0 || time_base.den <= 0) {
        return {};
    }
    char first[32];
    // For example, start 1001 in time base 1/1000 gives "1.001 s".
    std::snprintf(first, sizeof first, "%.3f s", static_cast<double>(start) * av_q2d(time_base));
    const std::string said = std::string("the video's first timestamp is ") + first + ", not 0: ";
    if (numbering == Numbering::time) {
        return said + "frame 0 is the picture on screen at " + first + ", frame n the one at " +
               first + " + n / " + rate_text(rate) +
               " s; --numbering decoded numbers the pictures as decoded instead (frame n is the "
               "n-th picture)";
    }
    return said + numbering_text(numbering, rate) + ", frame 0 the first whatever its time";
}

} // namespace tools
