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

// What an output does when a file is at its name once it is complete: fails, leaving that file
// as it is (the output is kept under another name the failure says), or replaces it (-y).
enum class Existing { fail, replace };

// An output written under a temporary name beside its final one (temporary_names.h) and put
// under its final name when complete. The temporary file is made exclusively and locked before
// anything else can use it, and removed when the output is not completed or the program is
// interrupted; nothing is left under the final name.
//
// A name with a frame number pattern (out/m%04d.png) is a set of numbered files: they are
// written into a temporary folder beside them, temp() being the pattern inside it, and all
// moved into place when complete. Replacing, the files of the old set beyond the new one are
// removed, so that the set is the new one alone; or, when one of its files cannot be replaced
// or removed, the old set is left whole (replace_set.h).
//
// Complete, the output's bytes are made to reach the disk (fsync) before it is put under its
// final name, and its folder's names after: a power cut never leaves an empty file there.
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
    // Puts the output under its final name. Failure when it cannot: with Existing::fail, when a
    // file appeared at the final name (or, for a set, at one of its names) meanwhile, that file is
    // left as it is and the output is kept beside it under a name the message gives.
    void commit();
    // For one file with Existing::fail: puts it under its final name, or, when a file is there
    // already, leaves that file as it is and returns false (the output is removed with this).
    // Failure when it cannot for another reason.
    bool commit_unless_taken();

  private:
    void sync_written() const;
    bool commit_file(); // false when a file is at the final name
    void committed();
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
