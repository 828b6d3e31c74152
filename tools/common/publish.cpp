/*
 * Moves a finished file or folder to its final name, either replacing what is there or never
 * replacing it. Without replacing, publish tries three ways in turn: an atomic no-replace rename,
 * then a hard link followed by removing the old name, then claiming the target with an empty file
 * or folder made exclusively and renaming over it. It moves to the next way only when the error
 * reads as the filesystem not doing what was asked. publish_beside calls publish without replacing
 * under numbered names until one is free.
 */
#include "tools/common/publish.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tools {
namespace {

// Must run right after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

int rename_no_replace(const char* from, const char* to)
{
#if defined(SYS_renameat2)
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    // Without the call number, this reports ENOSYS, which not_supported counts as unsupported, so
    // publish falls through to the hard-link way.
    errno = ENOSYS;
    return -1;
#endif
}

// A filesystem's way of saying it does not do what was asked (rather than that it failed).
bool not_supported(int error)
{
    // EPERM is among these because link reports it on filesystems that have no hard links.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
           error == EPERM;
}

bool claim_file(const std::filesystem::path& path)
{
    // O_CREAT with O_EXCL fails with EEXIST when anything is at path, even a dangling link, so an
    // existing name is never taken over; the file is only a placeholder and is closed at once.
    const int claimed = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claimed < 0) {
        return false;
    }
    close(claimed);
    return true;
}

} // namespace

std::error_code publish(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool replace)
{
    if (replace) {
        return rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
    }
    if (rename_no_replace(from.c_str(), to.c_str()) == 0) {
        return {};
    }
    if (!not_supported(errno)) {
        return last_error();
    }
    // link fails with EEXIST when to exists, so this way never replaces either; once both names
    // lead to the file, removing from completes the move.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return {};
    }
    if (!not_supported(errno)) {
        return last_error();
    }
    // No hard links (FAT, some network shares; folders never have them): the name is claimed by
    // an empty file or folder made exclusively, which only this rename then replaces.
    struct stat made {};
    // lstat, so a link at from counts as a file even when it leads to a folder.
    const bool folder = lstat(from.c_str(), &made) == 0 && S_ISDIR(made.st_mode);
    // mkdir and the exclusive open both fail when to already exists, which is what keeps anything
    // there untouched.
    if (folder ? mkdir(to.c_str(), 0700) != 0 : !claim_file(to)) {
        return last_error();
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        // Saved before rmdir or unlink can change errno; removing the placeholder leaves to as it
        // was.
        const std::error_code error = last_error();
        if (folder) {
            rmdir(to.c_str());
        } else {
            unlink(to.c_str());
        }
        return error;
    }
    return {};
}

std::filesystem::path publish_beside(const std::filesystem::path& from,
                                     const std::filesystem::path& to, bool folder)
{
    // A file keeps its extension after the number: o.mp4 gives o-1.mp4, o-2.mp4; a folder keeps
    // its whole name: out gives out-1; "%" becomes "_".
    std::string stem = folder ? to.filename().string() : to.stem().string();
    std::replace(stem.begin(), stem.end(), '%', '_');
    const std::string extension = folder ? std::string() : to.extension().string();
    for (int n = 1; n <= 1000; n++) {
        const std::filesystem::path kept =
            to.parent_path() / (stem + "-" + std::to_string(n) + extension);
        const std::error_code error = publish(from, kept, false);
        if (!error) {
            return kept;
        }
        // Both errors mean the name is taken, so the next number is tried; any other error ends
        // the search with an empty path, as do 1000 taken names.
        if (error != std::errc::file_exists && error != std::errc::directory_not_empty) {
            return {};
        }
    }
    return {};
}

} // namespace tools
