// The plug-in's static data, reached through pointers: the linked plug-in's own, or that of a
// copy loaded beside it (sim/plugin_copy.h). The tools read and check a plug-in's state through
// this, whichever it is.
#pragma once

#include "host/host.h"
#include "region/region.h"

namespace sim {

struct PluginStatics {
    REGION* table = nullptr; // REGION_TABLE_SIZE entries
    int* current_frame = nullptr;
    int* previous_frame = nullptr;
    int* table_pending = nullptr;
    int* shift_down = nullptr;
    int* coarse_step = nullptr;
    int* blur_path = nullptr;
    // Works out the blur's code path for this processor, as the first blur does.
    int (*settle_blur_path)() = nullptr;
    // Import and export failures reported so far (the native stand-in for the message box).
    int (*file_failure_count)() = nullptr;
};

// What a copy's module hands over: its descriptor, as GetFilterTable gives it, and its statics.
struct PluginCopyEntry {
    FILTER_DLL* (*descriptor)();
    PluginStatics statics;
};

#ifndef _WIN32
// The linked plug-in's statics.
PluginStatics linked_statics();
#endif

} // namespace sim
