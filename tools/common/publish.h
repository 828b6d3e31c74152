// Putting a finished file (or folder) under its final name in one step, without replacing
// what is there unless asked to.
#pragma once

#include <filesystem>
#include <system_error>

namespace tools {

// Moves from to to (both in one folder); with replace false, fails with EEXIST when to exists
// (a file, a folder or a link), leaving it and from as they were. renameat2's RENAME_NOREPLACE;
// where the filesystem refuses it, a hard link made and the old name removed; where it has no
// hard links either, an empty file made at to exclusively and then replaced by from.
std::error_code publish(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool replace);

// Moves from to the first free name of the form stem-1.ext, stem-2.ext, ... beside to (for a
// folder: name-1, name-2, ...), never replacing anything; the name taken, or empty when none
// could be.
std::filesystem::path publish_beside(const std::filesystem::path& from,
                                     const std::filesystem::path& to, bool folder);

} // namespace tools
