// The checks made on an output's name before any work, the same for every command that writes
// a file.
#pragma once

#include <string>
#include <vector>

namespace tools {

// A file the command reads, and what it is to the user ("input video", "region file").
struct ReadFile {
    std::string path;
    std::string what;
};

// Failure, naming the output and the reason, when it is not to be written:
// - it is one of the files read (the same file, also through a link or another hard link; for
//   a numbered set, or a numbered input, any file of the set): "it is the region file";
// - it exists (a file, a folder, a link even to nothing; for a set, any file of it) and
//   overwrite is not given;
// - with overwrite, a file of it exists that this user could not write (read-only, another
//   user's), as ffmpeg would refuse it;
// - its folder does not exist or cannot be written.
void check_output_name(const std::string& output, bool overwrite,
                       const std::vector<ReadFile>& reads);

} // namespace tools
