// What the plug-in cannot mask of a table on a video of a given size.
#pragma once

#include <string>
#include <vector>

#include "region/region.h"

namespace tools {

// The one warning about what the plug-in cannot mask in a video of width x height with the
// given table over its first frames; empty when nothing is out of its reach.
std::string reach_warning(const std::vector<REGION>& table, int frames, int width, int height);

} // namespace tools
