// The temporary files and folders of outputs still being written, removed when the program is
// ended by SIGINT, SIGTERM or SIGHUP. The handlers are installed with the first one: a signal
// that was ignored stays ignored, and a handler set before is called after the removal (the
// program then ends, or goes on, as that handler decides); with none, the program prints what
// happened and exits with 128 + the signal.
#pragma once

#include <filesystem>

namespace tools {

// As many as are open at once; safe from any thread.
void add_pending(const std::filesystem::path& path, bool folder);
void remove_pending(const std::filesystem::path& path);

} // namespace tools
