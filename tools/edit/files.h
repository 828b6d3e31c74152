// The files vlptv edit reads and writes beside the table, and no others: the region file and
// its sidecar (sidecar.h); the recovery pairs that keep unsaved changes are in recovery.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/edit/state.h"

namespace tools::edit {

// The state the table at path gives for a video of `frames` frames: the region file as the
// host imports it (a missing file is an empty table), with the keyframes and flags of its
// sidecar when that still describes it. notes receives what the user should know (a new
// table, a sidecar not used and why). Failure for a table that cannot be read.
EditState load_state(const std::string& table_path, int frames, std::vector<std::string>& notes);

// Where saves to table_path go: the path itself, or for a symbolic link the file it leads to
// (the link stays). Failure, saying why and where the table could be saved instead, when a
// save could not succeed: its folder missing or read-only, the table read-only, not a plain
// file, or another user's.
std::string writable_table(const std::string& table_path);

// Writes bytes to path whole or not at all, the reason in the system's words (Failure) when it
// cannot; a file replaced keeps its mode. With claim, only where nothing is at path: false
// then, leaving what is there.
bool write_whole_file(const std::string& path, const std::string& bytes, bool claim = false);

// What a file on disk is, to notice that something else wrote it: its size, time of change and
// checksum; exists false for no file.
struct DiskStamp {
    bool exists = false;
    uintmax_t size = 0;
    int64_t changed_ns = 0;
    uint64_t checksum = 0;
    bool operator==(const DiskStamp&) const = default;
};
DiskStamp disk_stamp(const std::string& path);

// Writes the table (whole or not at all, keeping the old file's mode) and marks the state
// saved, then writes its sidecar. Failure naming the table and the reason (the system's words:
// "No space left on device") when the table could not be written: then nothing is marked.
// When only the sidecar fails, the table is saved all the same and the problem is returned
// (empty when there is none).
std::string save_state(EditState& state, const std::string& table_path);

} // namespace tools::edit
