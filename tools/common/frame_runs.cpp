/*
 * Turns lists of frame numbers into text made of runs of consecutive frames. frame_runs_shown
 * counts the runs first and, when there are too many, cuts the list after the allowed runs. It
 * then formats what remains and adds the counts.
 */
#include "tools/common/frame_runs.h"

#include <algorithm>

namespace tools {

std::string frame_runs(std::vector<int> frames, const std::function<std::string(int, int)>& after)
{
    // Sorting and dropping repeats makes input order and duplicates irrelevant: {7, 3, 4, 5, 3,
    // 12} gives "3-5, 7, 12".
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        // j moves to the last number of the consecutive run that starts at i.
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) {
            j++;
        }
        if (!text.empty()) {
            text.append(", ");
        }
        text.append(frame_run(frames[i], frames[j]));
        if (after) {
            text.append(after(frames[i], frames[j]));
        }
        i = j + 1;
    }
    return text;
}

std::string frame_runs_shown(const std::vector<int>& frames, size_t most,
                             const std::function<std::string(int, int)>& after)
{
    std::vector<int> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    size_t runs = 0, end = sorted.size(); // the frames of the first most runs end at end
    for (size_t i = 0; i < sorted.size(); i++) {
        // A run starts at the first frame and after every gap. At the start of run most+1, end
        // marks where the shown frames stop. With most 2 and frames 1,2,5,9,10, end is 3, giving
        // "1-2, 5 and 1 more runs, 5 frames in all".
        if (i == 0 || sorted[i] != sorted[i - 1] + 1) {
            if (++runs == most + 1) {
                end = i;
            }
        }
    }
    // With at most most runs, every run is shown and no counts are added.
    if (runs <= most) {
        return frame_runs(sorted, after);
    }
    const size_t frames_in_all = sorted.size();
    sorted.resize(end);
    return frame_runs(sorted, after) + " and " + std::to_string(runs - most) + " more runs, " +
           std::to_string(frames_in_all) + " frames in all";
}

std::string frame_run(int first, int last)
{
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

} // namespace tools
