// Whether an open file is still the one a name gives.
#pragma once

#include <filesystem>

namespace tools {

// Whether the descriptor and the path are one file now: the same device and inode, the path
// taken itself (a link there is not the file it leads to). False when either cannot be asked,
// and for a file removed, renamed away or replaced since it was opened.
bool same_file(int fd, const std::filesystem::path& path);

} // namespace tools
