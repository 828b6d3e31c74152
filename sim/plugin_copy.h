// Copies of the plug-in side by side, each with static data of its own, as separate filters
// would have. The linked plug-in keeps its state in statics, so one process holds one state;
// a copy is the plug-in's code built as a small shared module (built into this program) and
// loaded once per copy from an anonymous file of its own, so that the loader maps each copy
// apart: its own table, frame numbers, controls and blur path. Native builds only.
#pragma once

#include <memory>

#include "sim/plugin.h"
#include "sim/plugin_statics.h"

namespace sim {

class PluginCopy : public Plugin {
  public:
    virtual const PluginStatics& statics() const = 0;
};

// A new copy, its statics put back to what loading gives (zero table, frames 0, the first call
// still to come, keys up), apart from the linked plug-in's and every other copy alive.
// std::runtime_error when the system cannot load it; std::logic_error if the loader handed back
// statics that another plug-in alive uses.
std::unique_ptr<PluginCopy> load_plugin_copy();

} // namespace sim
