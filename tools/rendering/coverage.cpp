/*
 * Sorts each table entry that runs an effect into masked, out of reach or past the video's end,
 * before rendering; joined adds up the coverages of two stretches, and coverage_warnings turns one
 * coverage into the lines to print.
 */
#include "tools/rendering/coverage.h"

#include "tools/common/frame_runs.h"
#include "tools/rendering/touched.h"
#include "tools/tables/limits.h"

namespace tools {

Coverage coverage(const Table& table, const VideoFormat& video, bool whole, int first)
{
    Coverage c;
    c.whole = whole;
    for (int i = 0; i < static_cast<int>(table.size()); i++) {
        const REGION& e = table[i];
        // Entry i belongs to frame first + i, so with first 100, entry 3 is frame 103.
        const int f = first + i;
        // Entries that enable no effect are counted nowhere.
        if (!runs_effect(e)) {
            continue;
        }
        const Box box = whole ? whole_touched_box(e, video.width, video.height, 0, 0)
                              : touched_box(e, video.width, video.height, 0, 0);
        // The frame check comes first, so an entry beyond the last frame is listed as past the end
        // even when its box is also empty.
        if (f >= video.frames) {
            c.past_end.push_back(f);
        } else if (box.empty()) {
            c.out_of_reach.push_back(f);
            // With whole set, both boxes are the same and this stays false; without whole, it
            // tells whether lifting the caps would reach the picture.
            c.whole_would_mask = c.whole_would_mask ||
                                 !whole_touched_box(e, video.width, video.height, 0, 0).empty();
        } else {
            c.masked++;
        }
    }
    return c;
}

Coverage joined(Coverage a, const Coverage& b)
{
    a.masked += b.masked;
    a.whole_would_mask = a.whole_would_mask || b.whole_would_mask;
    // Frame lists are appended as they are, a's frames before b's, without sorting.
    a.out_of_reach.insert(a.out_of_reach.end(), b.out_of_reach.begin(), b.out_of_reach.end());
    a.past_end.insert(a.past_end.end(), b.past_end.begin(), b.past_end.end());
    return a;
}

std::vector<std::string> coverage_warnings(const Coverage& c, const VideoFormat& video)
{
    const std::string frames = std::to_string(video.frames);
    const std::string past_end = "entries past the video's " + frames +
                                 " frames would mask, at frames " + frame_runs_shown(c.past_end);
    const std::string out_of_reach =
        "entries lie wholly outside the " + std::to_string(video.width) + "x" +
        std::to_string(video.height) +
        (c.whole ? " picture" : " picture or past what the plug-in masks") + ", at frames " +
        frame_runs_shown(c.out_of_reach);
    // The hint is added only when lifting the caps would bring some out-of-reach frame into the
    // picture.
    const std::string hint = c.whole_would_mask && !c.out_of_reach.empty() ? whole_hint : "";
    std::vector<std::string> lines;
    // When nothing is masked, a single line is returned, with its reasons joined by "; ".
    if (c.masked == 0) {
        std::string text = "the table masks nothing in this video: ";
        if (c.past_end.empty() && c.out_of_reach.empty()) {
            text += "none of the entries of its " + frames + " frames enables an effect";
        } else {
            text += !c.out_of_reach.empty() ? out_of_reach : "";
            text += !c.out_of_reach.empty() && !c.past_end.empty() ? "; " : "";
            text += !c.past_end.empty() ? past_end : "";
        }
        lines.push_back(text + "; the output is the video unmasked" + hint);
        return lines;
    }
    if (!c.out_of_reach.empty()) {
        lines.push_back(out_of_reach + ": those frames stay unmasked" + hint);
    }
    if (!c.past_end.empty()) {
        lines.push_back(past_end + ": they are left out (is the numbering the editor's? "
                                   "see --numbering and --rate)");
    }
    return lines;
}

} // namespace tools
