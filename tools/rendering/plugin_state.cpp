/*
 * Snapshots the plug-in's statics as a PluginState value and compares two snapshots, throwing
 * std::logic_error at the first difference found. settle_plugin_state runs the plug-in's first-use
 * work on the blur path in advance, so that write is already done before a snapshot is taken.
 */
#include "tools/rendering/plugin_state.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace tools {

void settle_plugin_state(const sim::PluginStatics& plugin) { plugin.settle_blur_path(); }

PluginState plugin_state(const sim::PluginStatics& plugin)
{
    // The table is copied entry by entry and the four ints are read now, so later writes by the
    // plug-in show up as differences rather than changing the snapshot.
    return {std::vector<REGION>(plugin.table, plugin.table + REGION_TABLE_SIZE),
            *plugin.table_pending, *plugin.shift_down, *plugin.coarse_step, *plugin.blur_path};
}

void check_state_kept(const PluginState& before, const PluginState& now)
{
    // Only the common length is compared; entries past the shorter table are not checked.
    for (size_t f = 0; f < before.table.size() && f < now.table.size(); f++) {
        // Byte-for-byte comparison covers every field of the entry at once; the message names the
        // first differing index f.
        if (std::memcmp(&before.table[f], &now.table[f], sizeof(REGION)) != 0) {
            throw std::logic_error("the plug-in changed the table's entry " + std::to_string(f) +
                                   " while saving");
        }
    }
    // Checked after the table, so a changed table entry is what gets reported when both changed.
    if (before.table_pending != now.table_pending || before.shift_down != now.shift_down ||
        before.coarse_step != now.coarse_step || before.blur_path != now.blur_path) {
        throw std::logic_error("the plug-in changed its state while saving");
    }
}

} // namespace tools
