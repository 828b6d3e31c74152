// Output files that appear only when complete.
#pragma once

#include <filesystem>
#include <string>

#include "tools/common/failure.h"

namespace tools {

// An output written under a temporary name beside its final one (same extension, so that
// ffmpeg picks the same format) and renamed when complete. Until then, or when the program is
// interrupted, the temporary file is removed and nothing is left under the final name.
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
    bool committed_ = false;
};

} // namespace tools
