// The damage render would report for a video (stretches that do not decode, pictures missing),
// found while the editor runs: the whole video decoded once, in order, on a thread of its own,
// and the same line render gives passed on.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tools/video/read_options.h"

namespace tools::edit {

class DamageScan {
  public:
    // found(line) is called on the scan's thread once the whole video is decoded and some of it
    // was damaged ("in.avi: damaged video at frames 40-47"); never when stopped before.
    DamageScan(const std::string& input, const ReadOptions& options,
               std::function<void(const std::string& line)> found);
    ~DamageScan(); // stops the scan and waits for it

  private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace tools::edit
