#include "sim/plugin_statics.h"

#include "host/platform.h"
#include "plugin/descriptor.h"
#include "render/blur.h"
#include "window/window.h"

namespace sim {

PluginStatics linked_statics()
{
    return {region_table, &current_frame, &previous_frame, &table_pending,         &shift_down,
            &coarse_step, &blur_path,     blur_auto_path,  host_file_failure_count};
}

} // namespace sim
