// The file beside a table that lists every run of frames worth a look, when the summary has
// room for only some of them.
#pragma once

#include <vector>

#include "tools/track/summary.h"

namespace tools::tracking {

// Every run worth a look, into TABLE.flags.txt beside the table s.output, when the summary
// leaves some out (s.flags_file and s.flags_file_written say what was done); a file of that
// name already there is replaced with overwrite, and otherwise left as it is.
void write_flags_file(Summary& s, const std::vector<FrameRun>& runs, bool overwrite);

} // namespace tools::tracking
