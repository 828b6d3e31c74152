/*
 * Pushes a file, a folder's entries or a whole filesystem to disk. Each opens the path read-only
 * and calls fsync or syncfs on the descriptor, retrying when interrupted.
 */
#include "tools/common/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tools {
namespace {

bool no_such_step(int error)
{
    // These errors mean the step does not exist for this file or filesystem, so they are reported
    // as success.
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == EROFS;
}

std::error_code sync_opened(const std::filesystem::path& path, int flags, int (*sync)(int))
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    std::error_code error;
    // Retried only on EINTR; any other failure ends the loop, and the descriptor is still closed.
    while (sync(fd) != 0) {
        if (errno != EINTR) {
            if (!no_such_step(errno)) {
                error = {errno, std::generic_category()};
            }
            break;
        }
    }
    close(fd);
    return error;
}

} // namespace

std::error_code sync_file(const std::filesystem::path& path) { return sync_opened(path, 0, fsync); }

std::error_code sync_folder_of(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent, which means the current folder.
    return sync_opened(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY, fsync);
}

std::error_code sync_filesystem_of(const std::filesystem::path& path)
{
    return sync_opened(path, 0, syncfs);
}

} // namespace tools
