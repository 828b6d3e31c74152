// The filter's own controls, as its descriptor declares them, for the page.
#pragma once

#include "tools/edit/handler.h"

namespace tools::edit {

// The six tracks and the five check boxes that are part of an entry (enabled and the four
// effects), with the descriptor's labels (in UTF-8), ranges and defaults, and English labels.
Controls filter_controls();

} // namespace tools::edit
