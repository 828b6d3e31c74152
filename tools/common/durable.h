// What is written made to reach the disk before anything relies on it: a file's bytes before it
// is renamed into place, and its folder's names after. Without this a power cut or a crash of
// the system can leave an empty or missing file under the new name on some filesystems.
#pragma once

#include <filesystem>
#include <system_error>

namespace tools {

// fsync of the file at path (opened for reading: no write access is needed). No error where the
// file or its filesystem has no such step (EINVAL, ENOTSUP, EROFS: nothing more can be done).
std::error_code sync_file(const std::filesystem::path& path);

// fsync of the folder that holds path: the names made, renamed or removed in it.
std::error_code sync_folder_of(const std::filesystem::path& path);

// Everything written to the filesystem that holds path (syncfs): for many files at once, one
// wait for the disk instead of one per file.
std::error_code sync_filesystem_of(const std::filesystem::path& path);

} // namespace tools
