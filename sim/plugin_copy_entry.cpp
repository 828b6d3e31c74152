// Built into the plug-in copy module alone: the one symbol the module exports, listing the
// module's own statics.
#include "plugin/descriptor.h"
#include "sim/plugin_statics_here.h"

extern "C" __attribute__((visibility("default"))) const sim::PluginCopyEntry*
vlptv_plugin_copy_entry()
{
    static const sim::PluginCopyEntry entry{GetFilterTable, sim::plugin_statics_here()};
    return &entry;
}
