// A progress line for long work.
#pragma once

#include <chrono>
#include <functional>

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

// From now on every Progress updated on the calling thread also tells observer (done, total);
// an empty function ends that. The observer may throw to stop the work being reported.
void observe_progress(std::function<void(int done, int total)> observer);

} // namespace tools
