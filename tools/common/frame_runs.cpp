#include "tools/common/frame_runs.h"

#include <algorithm>

namespace tools {

std::string frame_runs(std::vector<int> frames, const std::function<std::string(int, int)>& after)
{
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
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

std::string frame_run(int first, int last)
{
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

} // namespace tools
