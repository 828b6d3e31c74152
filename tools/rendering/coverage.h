// What a table masks in a video, worked out before the work: frames whose entry changes some
// pixel the plug-in can reach, and the entries that would mask but cannot.
#pragma once

#include <string>
#include <vector>

#include "tools/tables/table.h"
#include "tools/video/format.h"

namespace tools {

struct Coverage {
    int masked = 0;                // frames of the video whose entry reaches a pixel
    std::vector<int> out_of_reach; // frames whose masking entry reaches no pixel of the picture
    std::vector<int> past_end;     // masking entries beyond the video's last frame
    bool whole = false;            // worked out with the plug-in's caps lifted
    bool whole_would_mask = false; // some of out_of_reach reach the picture past the caps
};
// table holds the entries of frames first, first + 1, ...; with whole, the boxes reach past the
// plug-in's caps (--whole).
Coverage coverage(const Table& table, const VideoFormat& video, bool whole = false, int first = 0);
// a and b of two stretches of one table, together.
Coverage joined(Coverage a, const Coverage& b);

// The warnings a coverage calls for, one line each; none when every masking entry reaches the
// picture. The first says so when the table masks nothing at all.
std::vector<std::string> coverage_warnings(const Coverage& coverage, const VideoFormat& video);

} // namespace tools
