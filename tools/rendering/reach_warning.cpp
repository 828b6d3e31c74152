/*
 * Builds one warning from two findings: the frames whose masking entry reaches past the plug-in's
 * limits, and whether the video itself is larger than those limits. It returns an empty string
 * when neither holds.
 */
#include <algorithm>

#include "tools/common/frame_runs.h"
#include "tools/tables/limits.h"
#include "tools/rendering/reach_warning.h"

namespace tools {

std::string reach_warning(const std::vector<REGION>& table, int frames, int width, int height)
{
    std::vector<int> past;
    // Only frames present in both the video and the table are scanned; 300 frames against a full
    // table checks 0..299.
    for (int f = 0; f < std::min<int>(frames, static_cast<int>(table.size())); f++) {
        if (masks(table[f]) && overreach(table[f], width, height).any()) {
            past.push_back(f);
        }
    }
    const bool larger = width > reach_x_end || height > reach_y_end;
    if (past.empty() && !larger) {
        return "";
    }
    std::string text = reach_text;
    if (larger) {
        text += "; this video is " + std::to_string(width) + "x" + std::to_string(height);
    }
    // The listed frames are shown as runs by frame_runs_shown.
    text += past.empty() ? ": no entry of the table reaches past them"
                         : ": the table reaches past them, and those parts stay unmasked, at "
                           "frames " +
                               frame_runs_shown(past) + whole_hint;
    return text;
}

} // namespace tools
