// The work of track and edit, which vlptv-track provides (tools/cli/tracking.h).
#pragma once

#include "tools/cli/tracking.h"

namespace tools::cli {

TrackingWork tracking_work();

} // namespace tools::cli
