// Built into the plug-in copy module alone: the one symbol the module exports, listing the
// module's own statics.
#include "host/platform.h"
#include "plugin/descriptor.h"
#include "render/blur.h"
#include "sim/plugin_statics.h"
#include "window/window.h"

extern "C" __attribute__((visibility("default"))) const sim::PluginCopyEntry*
vlptv_plugin_copy_entry()
{
    static const sim::PluginCopyEntry entry{
        GetFilterTable,
        {region_table, &current_frame, &previous_frame, &table_pending, &shift_down, &coarse_step,
         &blur_path, blur_auto_path, host_file_failure_count},
    };
    return &entry;
}
