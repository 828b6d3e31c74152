// The plug-in's static state that saving must leave as it is: the region table, the first-call
// flag and the settings window's key state. Saving with several frames at once relies on it
// (sim/saving_lanes.h); a render compares the state before and after its save.
#pragma once

#include <vector>

#include "region/region.h"
#include "sim/plugin_statics.h"

namespace tools {

struct PluginState {
    std::vector<REGION> table;
    int table_pending = 0;
    int shift_down = 0;
    int coarse_step = 0;
    int blur_path = 0;
};

// Works out now what the plug-in works out on its first use (the blur's code path for this
// processor, kept in a static): a write that must not happen while frames are saved at once.
void settle_plugin_state(const sim::PluginStatics& plugin = sim::linked_statics());
// A plug-in's state now: the linked one's, or a copy's.
PluginState plugin_state(const sim::PluginStatics& plugin = sim::linked_statics());
// std::logic_error naming what differs when now is not before.
void check_state_kept(const PluginState& before, const PluginState& now);

} // namespace tools
