// Files and folders made immutable for a test (chattr +i: nothing can replace, rename, link or
// remove such a file, nor make, rename or remove names in such a folder, even as root), as a
// share that answers EPERM does.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace test {

// Makes path immutable or ordinary again; false where the filesystem or the user cannot (it
// takes root, on ext4, xfs or btrfs).
inline bool set_immutable(const std::filesystem::path& path, bool immutable)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) {
        close(fd);
    }
    return done;
}

} // namespace test
