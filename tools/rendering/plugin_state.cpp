#include "tools/rendering/plugin_state.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "render/blur.h"
#include "window/window.h"

namespace tools {

void settle_plugin_state() { blur_auto_path(); }

PluginState plugin_state()
{
    return {std::vector<REGION>(region_table, region_table + REGION_TABLE_SIZE), table_pending,
            shift_down, coarse_step, blur_path};
}

void check_state_kept(const PluginState& before, const PluginState& now)
{
    for (size_t f = 0; f < before.table.size() && f < now.table.size(); f++) {
        if (std::memcmp(&before.table[f], &now.table[f], sizeof(REGION)) != 0) {
            throw std::logic_error("the plug-in changed the table's entry " + std::to_string(f) +
                                   " while saving");
        }
    }
    if (before.table_pending != now.table_pending || before.shift_down != now.shift_down ||
        before.coarse_step != now.coarse_step || before.blur_path != now.blur_path) {
        throw std::logic_error("the plug-in changed its state while saving");
    }
}

} // namespace tools
