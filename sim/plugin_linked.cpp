#include <cstring>

#include "plugin/descriptor.h"
#include "region/region.h"
#include "sim/plugin.h"
#include "window/window.h"

namespace sim {
namespace {

class LinkedPlugin : public Plugin {
  public:
    LinkedPlugin()
    {
        // The DLL's initial data: zero table, frames 0, the first call still to come, keys up.
        std::memset(region_table, 0, sizeof region_table);
        current_frame = 0;
        previous_frame = 0;
        table_pending = 1;
        shift_down = 0;
        coarse_step = 0;
    }
    FILTER_DLL* descriptor() override { return GetFilterTable(); }
    std::string origin() const override { return "linked"; }
};

} // namespace

std::unique_ptr<Plugin> linked_plugin() { return std::make_unique<LinkedPlugin>(); }

} // namespace sim
