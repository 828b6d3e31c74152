/*
 * Compares the device and inode numbers that fstat gives for the descriptor and lstat gives for
 * the path.
 */
#include "tools/common/same_file.h"

#include <sys/stat.h>

namespace tools {

bool same_file(int fd, const std::filesystem::path& path)
{
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace tools
