/*
 * Gives the linked plug-in's statics, gathered by plugin_statics_here as compiled into the
 * program.
 */
#include "sim/plugin_statics.h"

#include "sim/plugin_statics_here.h"

namespace sim {

PluginStatics linked_statics() { return plugin_statics_here(); }

} // namespace sim
