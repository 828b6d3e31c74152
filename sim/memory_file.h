// A file that lives in memory only (memfd): for what must be handed over by a file name but
// should touch no disk. /proc/self/fd/N names it while its descriptor is open.
#pragma once

#include <cstddef>

namespace sim {

// A new memory file holding the bytes, as a descriptor the caller closes; -1, with the reason in
// errno, when it cannot be made or written. Writes interrupted by a signal go on.
int memory_file(const char* name, const void* bytes, size_t size);

} // namespace sim
