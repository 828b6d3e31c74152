// The temporary files and folders of outputs still being written, removed when the program is
// ended by SIGINT, SIGTERM or SIGHUP. The handlers are installed with the first one: a signal
// that was ignored stays ignored, and a handler set before is called after the removal (the
// program then ends, or goes on, as that handler decides); with none, the program prints what
// happened and ends by the signal itself (its default action, raised again), so that the shell
// that started it sees a program killed by Ctrl-C and stops too (a loop of renders ends).
#pragma once

#include <csignal>
#include <filesystem>

namespace tools {

// Installs the handlers now, for a command whose first output comes only after slow work (a
// video opened and read through): a signal before it is told as after it. Once is enough; the
// first add_pending installs them otherwise.
void watch_stop_signals();

// As many as are open at once; safe from any thread.
void add_pending(const std::filesystem::path& path, bool folder);
void remove_pending(const std::filesystem::path& path);

// Holds the stop signals off while a step that must not be cut short runs (a set put in place
// file by file, or put back when that fails): a signal that comes meanwhile, to any thread,
// takes effect once it is done. One at a time; not within another.
class StopSignalsHeld {
  public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  private:
    sigset_t before_;
};

} // namespace tools
