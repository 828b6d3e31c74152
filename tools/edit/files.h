// The files vlptv edit reads and writes beside the table, and no others: the region file, its
// sidecar (sidecar.h), and on interruption the recovery pair.
#pragma once

#include <string>
#include <vector>

#include "tools/edit/state.h"

namespace tools::edit {

// The state the table at path gives for a video of `frames` frames: the region file as the
// host imports it (a missing file is an empty table), with the keyframes and flags of its
// sidecar when that still describes it. notes receives what the user should know (a new
// table, a sidecar not used and why). Failure for a table that cannot be read.
EditState load_state(const std::string& table_path, int frames, std::vector<std::string>& notes);

// Writes the table (whole or not at all) and then its sidecar. Failure naming the file that
// could not be written; the state is marked saved once the table is written.
void save_state(EditState& state, const std::string& table_path);

// Writes the state to the recovery files beside the table and returns the region file's path.
std::string save_recovery(const EditState& state, const std::string& table_path);

} // namespace tools::edit
