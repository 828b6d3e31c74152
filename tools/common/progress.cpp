/*
 * Draws a frame counter with a bar, speed and time left on standard error, redrawn in place by a
 * carriage return, and only when standard error is a terminal. A Progress is made with the frame
 * total, given each count through update and closed by finish; a thread may register an observer
 * through observe_progress that every update on that thread calls, drawn or not.
 */
#include "tools/common/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace tools {
namespace {

// thread_local: an observer set on one thread sees only the updates made on that thread.
thread_local std::function<void(int, int)> observer;

std::string clock_text(double seconds)
{
    // Rounded to whole seconds: 125.6 becomes 126, written 2:06.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

Progress::Progress(int total)
    : total_(total), shown_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now())
{
}

double Progress::frames_per_second() const
{
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return seconds > 0 ? done_ / seconds : 0.0;
}

void observe_progress(std::function<void(int, int)> each) { observer = std::move(each); }

void Progress::update(int done)
{
    done_ = done;
    if (observer) {
        observer(done, total_);
    }
    const auto now = std::chrono::steady_clock::now();
    // Redrawn at most every 100 ms, except that the final count is always drawn.
    if (!shown_ || (now - last_draw_ < std::chrono::milliseconds(100) && done < total_)) {
        return;
    }
    last_draw_ = now;
    const int width = 30;
    // E.g. 15 of 60 frames fills 15*30/60 = 7 marks; a total of zero or less shows the bar full.
    const int filled = total_ > 0 ? done * width / total_ : width;
    const double fps = frames_per_second();
    // Zero while no speed is known yet, so such a draw shows 0:00 left.
    const double left = fps > 0 ? (total_ - done) / fps : 0.0;
    std::fprintf(stderr, "\rframe %d/%d [%s%s] %.1f fps, %s left ", done, total_,
                 std::string(filled, '#').c_str(), std::string(width - filled, '-').c_str(), fps,
                 clock_text(left).c_str());
    std::fflush(stderr);
}

void Progress::finish()
{
    // Ends the redrawn line so later output starts on a new one.
    if (shown_) {
        std::fprintf(stderr, "\n");
    }
}

} // namespace tools
