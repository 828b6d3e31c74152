// Frame numbers as the user reads them: runs of consecutive frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tools {

// Frame numbers as runs, "3-7, 12", in order and each once; after(first, last), when given,
// adds its text after each run.
std::string frame_runs(std::vector<int> frames,
                       const std::function<std::string(int first, int last)>& after = {});

// One run, "120-134" or "200".
std::string frame_run(int first, int last);

} // namespace tools
