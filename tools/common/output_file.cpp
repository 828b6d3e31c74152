#include "tools/common/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/common/durable.h"
#include "tools/common/pending_outputs.h"
#include "tools/common/publish.h"
#include "tools/common/replace_set.h"
#include "tools/common/same_file.h"
#include "tools/common/temporary_names.h"

namespace tools {
namespace {

// An open descriptor of path holding its exclusive lock; -1 when another program holds it, the
// path is a link, or it cannot be opened.
int open_locked(const std::filesystem::path& path, bool folder)
{
    const int fd =
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void remove_partial(const std::filesystem::path& path, bool folder)
{
    std::error_code ignored;
    if (folder) {
        std::filesystem::remove_all(path, ignored);
    } else {
        std::filesystem::remove(path, ignored);
    }
}

// Removes the temporary files or folders of this output that killed runs left: those whose
// name carries this output's marker and whose lock no running program holds.
void remove_leftovers(const std::filesystem::path& folder, const std::filesystem::path& final_path,
                      bool set)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!is_temporary_name(entry.path().filename().string(), final_path, set)) {
            continue;
        }
        const int fd = open_locked(entry.path(), set);
        if (fd < 0) {
            continue;
        }
        if (same_file(fd, entry.path())) {
            remove_partial(entry.path(), set);
        }
        close(fd);
    }
}

struct Made {
    std::filesystem::path path;
    int lock = -1;
};

// A new temporary file or folder of this output, made exclusively under a fresh name and held
// by its lock. Another run's leftover removal can take a name's lock in the instant between
// its making and the lock here; that name is then given up (that run removes it) for another.
Made make_locked(const std::filesystem::path& folder, const std::filesystem::path& final_path,
                 bool set)
{
    for (int attempt = 0; attempt < 64; attempt++) {
        const std::filesystem::path path = folder / temporary_name(final_path, set, random_token());
        int fd = -1;
        if (set) {
            if (mkdir(path.c_str(), 0777) == 0) {
                fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
        } else {
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throw Failure("cannot write " + final_path.string() + ": " + std::strerror(errno));
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, path)) {
            return {path, fd};
        }
        close(fd);
    }
    throw Failure("cannot write " + final_path.string() +
                  ": no temporary name beside it could be made and held");
}

std::vector<std::filesystem::path> entries_of(const std::filesystem::path& folder,
                                              std::error_code& error)
{
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

OutputFile::OutputFile(std::filesystem::path final_path, Existing existing)
    : final_(std::move(final_path)), existing_(existing)
{
    if (final_.filename().empty()) {
        throw Failure("no output file name in \"" + final_.string() + "\"");
    }
    const auto folder =
        final_.parent_path().empty() ? std::filesystem::path(".") : final_.parent_path();
    std::error_code error;
    const bool there = std::filesystem::is_directory(folder, error);
    // A folder that is not there is said so below; the library reports it as an error too.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw Failure("cannot write " + final_.string() + ": the folder " + folder.string() +
                      " cannot be reached (" + error.message() + ")");
    }
    if (!there) {
        throw Failure("cannot write " + final_.string() + ": folder " + folder.string() +
                      " does not exist");
    }
    const bool set = numbered_name(final_.filename().string());
    remove_leftovers(folder, final_, set);
    const Made made = make_locked(folder, final_, set);
    add_pending(made.path, set);
    lock_ = made.lock;
    if (set) {
        folder_ = made.path;
        temp_ = made.path / final_.filename();
    } else {
        temp_ = made.path;
    }
}

OutputFile::~OutputFile()
{
    const std::filesystem::path partial = folder_.empty() ? temp_ : folder_;
    if (!committed_) {
        remove_partial(partial, !folder_.empty());
    }
    remove_pending(partial);
    close(lock_);
}

void OutputFile::commit()
{
    if (folder_.empty()) {
        if (!commit_file()) {
            keep_beside(final_.string());
        }
    } else {
        commit_set();
    }
    committed();
}

bool OutputFile::commit_unless_taken()
{
    if (!folder_.empty()) {
        throw std::logic_error("commit_unless_taken is for one file");
    }
    if (!commit_file()) {
        return false;
    }
    committed();
    return true;
}

void OutputFile::committed()
{
    committed_ = true;
    remove_pending(folder_.empty() ? temp_ : folder_);
    if (const std::error_code error = sync_folder_of(final_)) {
        throw Failure(final_.string() + " is written, but the system could not confirm that it " +
                      "is on the disk: " + error.message());
    }
}

// The output's bytes on the disk before its name says it is complete: one file's by its own
// fsync, a set's all at once (one syncfs rather than a wait for the disk per file).
void OutputFile::sync_written() const
{
    const std::error_code error = folder_.empty() ? sync_file(temp_) : sync_filesystem_of(folder_);
    if (error) {
        throw Failure("cannot write " + final_.string() + ": " + error.message());
    }
}

bool OutputFile::commit_file()
{
    sync_written();
    const std::error_code error = publish(temp_, final_, existing_ == Existing::replace);
    if (error == std::errc::file_exists) {
        return false;
    }
    if (error) {
        throw Failure("cannot write " + final_.string() + ": " + error.message());
    }
    return true;
}

// Every file of the set into place, or, when one cannot go, none; replacing, the old set's
// other files removed, or the old set left whole (replace_set.h). No stop signal cuts it short.
void OutputFile::commit_set()
{
    std::error_code error;
    const std::vector<std::filesystem::path> files = entries_of(folder_, error);
    if (error) {
        throw Failure("cannot write " + final_.string() + ": " + error.message());
    }
    const auto folder = final_.parent_path();
    const bool replace = existing_ == Existing::replace;
    sync_written();
    for (const std::filesystem::path& f : files) {
        std::error_code absent;
        if (replace && std::filesystem::is_directory(folder / f, absent)) {
            throw Failure("cannot write " + final_.string() + ": " + (folder / f).string() +
                          " is a folder");
        }
    }
    std::string left; // replacing: what is left to say once the new set is in place
    size_t moved = 0;
    {
        const StopSignalsHeld held;
        if (replace) {
            left = replace_set(folder_, files, final_);
        } else {
            for (; !error && moved < files.size(); moved++) {
                error = publish(folder_ / files[moved], folder / files[moved], false);
            }
            for (size_t i = 0; error && i + 1 < moved; i++) {
                std::error_code ignored;
                std::filesystem::rename(folder / files[i], folder_ / files[i], ignored);
            }
        }
    }
    if (error == std::errc::file_exists) {
        keep_beside((folder / files[moved - 1]).string());
    }
    if (error) {
        throw Failure("cannot write " + final_.string() + ": " + error.message());
    }
    std::filesystem::remove(folder_, error);
    if (!left.empty()) {
        committed_ = true;
        throw Failure(left);
    }
}

void OutputFile::keep_beside(const std::string& appeared)
{
    const bool set = !folder_.empty();
    const std::filesystem::path partial = set ? folder_ : temp_;
    const std::filesystem::path kept = publish_beside(partial, final_, set);
    committed_ = true; // what is written stays, under the name said below
    remove_pending(partial);
    sync_folder_of(final_);
    const std::string what = set ? "the new set is kept in the folder " : "the output is kept as ";
    throw Failure("cannot write " + final_.string() + ": " + appeared +
                  " appeared while it was written and is left as it is; " + what +
                  (kept.empty() ? partial.string() + " (no other free name)" : kept.string()));
}

void commit_all(std::initializer_list<OutputFile*> outputs)
{
    commit_all(std::vector<OutputFile*>(outputs));
}

void commit_all(const std::vector<OutputFile*>& outputs)
{
    std::string failed;
    for (OutputFile* output : outputs) {
        if (output == nullptr) {
            continue;
        }
        try {
            output->commit();
        } catch (const Failure& f) {
            failed += (failed.empty() ? "" : "; ") + std::string(f.what());
        }
    }
    if (!failed.empty()) {
        throw Failure(failed);
    }
}

} // namespace tools
