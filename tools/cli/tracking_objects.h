// The checks vlptv track makes before any work when it writes a table per object (--faces, or
// --key NAME:...): the tables known in advance checked as any output is, and the numbered
// tables of an earlier --faces run refused without -y.
#pragma once

#include <memory>
#include <vector>

#include "tools/common/table_lock.h"
#include "tools/track/request.h"

namespace tools::cli {

// Failure, before any work, when an output of the request is not to be written: a keyed
// object's table or review (check_output_name); with --faces, any OUT-<number>.dat or
// REVIEW-<number>.EXT already there, unless -y (the run writes as many as it finds people,
// known only at its end).
void check_object_outputs(const TrackRequest& request);

// The locks of the tables the run may write (those keyed, and with --faces the numbered ones
// already there), so that vlptv edit does not hold one of them open meanwhile.
std::vector<std::unique_ptr<TableLock>> lock_object_tables(const TrackRequest& request);

} // namespace tools::cli
