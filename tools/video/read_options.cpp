/*
 * Parses the texts of --rate and --numbering into ReadOptions values, throwing a UsageError that
 * quotes the text it refused.
 */
#include "tools/video/read_options.h"

#include "tools/common/failure.h"

extern "C" {
#include <libavutil/parseutils.h>
}

namespace tools {

void parse_rate(const std::string& text, ReadOptions& options)
{
    AVRational rate{0, 0};
    // Besides a parse failure, zero or negative parts and rates above 1000 frames per second are
    // refused, so the stored rate is always positive.
    if (av_parse_video_rate(&rate, text.c_str()) < 0 || rate.num <= 0 || rate.den <= 0 ||
        av_q2d(rate) > 1000) {
        throw UsageError("--rate: \"" + text +
                         "\" is not a frame rate (30, 29.97 or 30000/1001, up to 1000)");
    }
    options.rate_num = rate.num;
    options.rate_den = rate.den;
}

// Matching is exact and case-sensitive: "Time" is refused.
Numbering parse_numbering(const std::string& text)
{
    if (text == "time") {
        return Numbering::time;
    }
    if (text == "decoded") {
        return Numbering::decoded;
    }
    throw UsageError("--numbering: \"" + text + "\" is neither time nor decoded");
}

} // namespace tools
