/*
 * Refuses an output name before any work, by a Failure naming the output and the reason.
 * check_output_name gathers the files the name stands for now (the name itself, and any files of a
 * numbered set) and runs its checks in order: against every file read, then for existence without
 * overwrite, then whether each file can be replaced, and last its folder. The read check comes
 * first, so overwrite never lets an output take the place of one of its own inputs.
 */
#include "tools/common/output_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/common/failure.h"
#include "tools/common/numbered_files.h"

namespace tools {
namespace {

// The files a name stands for that exist now (a link counts, even to nothing): the file, or
// those of a numbered set.
std::vector<std::filesystem::path> existing_files(const std::string& name)
{
    std::vector<std::filesystem::path> files;
    struct stat status {};
    if (lstat(name.c_str(), &status) == 0) {
        files.push_back(name);
    }
    // A numbered name that is also some file's literal name yields both that file and the files of
    // the set.
    if (numbered_name(std::filesystem::path(name).filename().string())) {
        const std::vector<std::filesystem::path> set = numbered_files(name);
        files.insert(files.end(), set.begin(), set.end());
    }
    return files;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa {
    }, sb{};
    // stat follows links, so an output that is a link or another hard link to an input matches it
    // by device and inode; a name that cannot be stat'ed, such as a link to nothing, matches
    // nothing.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void refuse_reads(const std::string& output, const std::vector<std::filesystem::path>& files,
                  const std::vector<ReadFile>& reads)
{
    for (const ReadFile& read : reads) {
        // An empty path names no file to compare.
        if (read.path.empty()) {
            continue;
        }
        // A numbered input counts through every file of its set, so each input file is compared
        // with each output file.
        for (const std::filesystem::path& in : existing_files(read.path)) {
            for (const std::filesystem::path& out : files) {
                if (same_file(in, out)) {
                    throw Failure("cannot write " + output + ": it is the " + read.what);
                }
            }
        }
    }
}

void refuse_existing(const std::string& output, const std::vector<std::filesystem::path>& files)
{
    // Called only with files non-empty. The short message is kept for the output's own plain name;
    // otherwise the first file is named, e.g. with three files of out/m%04d.png and no literal
    // file: "out/m0001.png exists (and 2 more of the set)".
    const std::string what =
        files.size() == 1 && files.front() == output
            ? "it exists"
            : files.front().string() + " exists" +
                  (files.size() > 1
                       ? " (and " + std::to_string(files.size() - 1) + " more of the set)"
                       : "");
    throw Failure("cannot write " + output + ": " + what + " (-y or --overwrite replaces it)");
}

// A folder is not replaced by a file; a file is replaced only where ffmpeg could open it for
// writing (through a link) to replace it.
void refuse_unreplaceable(const std::string& output,
                          const std::vector<std::filesystem::path>& files)
{
    for (const std::filesystem::path& f : files) {
        const std::string which = f == output ? "it" : f.string();
        struct stat status {};
        if (stat(f.c_str(), &status) != 0) {
            continue; // a link to nothing: the link is replaced
        }
        if (S_ISDIR(status.st_mode)) {
            throw Failure("cannot write " + output + ": " + which + " is a folder");
        }
        // access judges the link's target for this user, and its errno gives the reason; the
        // output's own name is not repeated in the message.
        if (access(f.c_str(), W_OK) != 0) {
            throw Failure("cannot write " + output + ": " + (f == output ? "" : which + ": ") +
                          std::strerror(errno) + " (-y replaces only a file you may write)");
        }
    }
}

void refuse_folder(const std::string& output)
{
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    const std::filesystem::path folder = parent.empty() ? "." : parent;
    struct stat status {};
    // stat follows a link to a folder; anything but a folder at the parent is told as a missing
    // folder.
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw Failure("cannot write " + output + ": folder " + folder.string() + " does not exist");
    }
    // Making an entry in the folder needs both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw Failure("cannot write " + output + ": folder " + folder.string() + ": " +
                      std::strerror(errno));
    }
}

} // namespace

void check_output_name(const std::string& output, bool overwrite,
                       const std::vector<ReadFile>& reads)
{
    // Gathered once and shared by every check after it.
    const std::vector<std::filesystem::path> files = existing_files(output);
    refuse_reads(output, files, reads);
    if (!files.empty() && !overwrite) {
        refuse_existing(output, files);
    }
    // Without overwrite, any file found has already made refuse_existing throw, so this only has
    // work to do with overwrite.
    refuse_unreplaceable(output, files);
    refuse_folder(output);
}

} // namespace tools
