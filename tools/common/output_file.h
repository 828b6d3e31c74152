// Output files that appear only when complete.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/common/failure.h"

namespace tools {

// An output written under a temporary name beside its final one (same extension, so that
// ffmpeg picks the same format) and renamed when complete. Until then, or when the program is
// interrupted, the temporary file is removed and nothing is left under the final name.
//
// A name with a frame number pattern (out/m%04d.png) is a set of numbered files: they are
// written into a temporary folder beside them, temp() being the pattern inside it, and all
// moved into place when complete.
//
// A temporary file or folder of the same output left by a run that was killed (it holds no
// lock) is removed on opening; one that another running program still writes is left alone.
class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path final_path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& temp() const { return temp_; }
    const std::filesystem::path& path() const { return final_; }
    void commit();

  private:
    std::filesystem::path final_;
    std::filesystem::path temp_;
    std::filesystem::path folder_; // the temporary folder of a set; empty for one file
    int lock_ = -1;                // holds the temporary file or folder while it is written
    bool committed_ = false;
};

// Whether name holds one frame number pattern ("%d", "%04d"), as FFmpeg numbers image files.
bool numbered_name(const std::string& name);
// The files of the set a numbered name describes that exist now, in name order.
std::vector<std::filesystem::path> numbered_files(const std::filesystem::path& pattern);

} // namespace tools
