// The statics of the plug-in built into the same module as the code that includes this: the
// linked plug-in's in the program, a copy's own in the copy module (sim/plugin_copy.h). The one
// list of them; PluginStatics says what each is.
#pragma once

#include "host/platform.h"
#include "plugin/descriptor.h"
#include "render/blur.h"
#include "sim/plugin_statics.h"
#include "window/window.h"

namespace sim {

inline PluginStatics plugin_statics_here()
{
    return {region_table, &current_frame, &previous_frame, &table_pending,         &shift_down,
            &coarse_step, &blur_path,     blur_auto_path,  host_file_failure_count};
}

} // namespace sim
