// Output files that appear only when complete, and never in place of a file they were not
// asked to replace.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/common/failure.h"
#include "tools/common/numbered_files.h"

namespace tools {

// What an output does to a file that is at its name when it is complete: keeps it (the output
// fails, and is kept under another name it says), or replaces it (-y).
enum class Existing { keep, replace };

// An output written under a temporary name beside its final one (temporary_names.h) and put
// under its final name when complete. The temporary file is made exclusively and locked before
// anything else can use it, and removed when the output is not completed or the program is
// interrupted; nothing is left under the final name.
//
// A name with a frame number pattern (out/m%04d.png) is a set of numbered files: they are
// written into a temporary folder beside them, temp() being the pattern inside it, and all
// moved into place when complete. Replacing, the files of the old set beyond the new one are
// removed, so that the set is the new one alone.
//
// Temporary files or folders of the same output that a killed run left (their names carry this
// output's marker, and no running program holds their lock) are removed on opening; nothing
// else is.
class OutputFile {
  public:
    OutputFile(std::filesystem::path final_path, Existing existing);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& temp() const { return temp_; }
    const std::filesystem::path& path() const { return final_; }
    // Puts the output under its final name. Failure when it cannot: when keeping, and a file
    // appeared at the final name (or, for a set, at one of its names) meanwhile, that file is
    // left as it is and the output is kept beside it under a name the message gives.
    void commit();

  private:
    void commit_file();
    void commit_set();
    [[noreturn]] void keep_beside(const std::string& appeared);

    std::filesystem::path final_;
    Existing existing_;
    std::filesystem::path temp_;
    std::filesystem::path folder_; // the temporary folder of a set; empty for one file
    int lock_ = -1;                // holds the temporary file or folder while it is written
    bool committed_ = false;
};

// Commits each output, all of them even when one fails; Failure naming every one that failed.
void commit_all(std::initializer_list<OutputFile*> outputs);
void commit_all(const std::vector<OutputFile*>& outputs);

} // namespace tools
