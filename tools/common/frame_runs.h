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

// frame_runs for a message line: the first most runs, then how many more runs and frames there
// are ("3-7, 12, ... and 412 more runs, 1,893 frames in all"), so that a table of noise gives a
// line a user can read.
std::string frame_runs_shown(const std::vector<int>& frames, size_t most = 20,
                             const std::function<std::string(int first, int last)>& after = {});

// One run, "120-134" or "200".
std::string frame_run(int first, int last);

} // namespace tools
