// A progress line for long work.
#pragma once

#include <chrono>

namespace tools {

// "frame 12/300 [####------] 45.1 fps, 0:06 left" on standard error, redrawn in place while
// standard error is a terminal; silent otherwise.
class Progress {
  public:
    explicit Progress(int total);
    void update(int done);
    void finish();
    double frames_per_second() const;

  private:
    int total_;
    int done_ = 0;
    bool shown_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
};

} // namespace tools
