// A numbered set of files (out/m%04d.png) replaced by a new one as one step: the new set alone
// afterwards, or the old one whole, never a mix and never less.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

// Puts the files `names` of the folder `from` (beside the set, on its filesystem) in place of
// the set `pattern` names. The old set's files are first set aside in a folder beside it (each
// linked there, or moved where the filesystem has no hard links; those beyond the new end
// moved), then the new ones renamed over them, then the old ones set aside removed. When an old
// file cannot be set aside or a new one cannot be put in place, everything done is undone: the
// new files go back into `from`, the old ones back to their names, and Failure says which file
// failed and that the old set is as it was (or, if some old file could not be put back, in
// which folder it is kept). Done, it returns what is left to say: empty, or that old files
// set aside could not be removed and where they are. Stop signals are to be held off meanwhile
// (pending_outputs.h).
std::string replace_set(const std::filesystem::path& from,
                        const std::vector<std::filesystem::path>& names,
                        const std::filesystem::path& pattern);

} // namespace tools
