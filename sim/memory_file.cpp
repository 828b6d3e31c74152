/*
 * Creates a memfd and writes every byte into it, retrying partial writes; on failure it closes the
 * descriptor and returns -1 with errno set.
 */
#include "sim/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

int memory_file(const char* name, const void* bytes, size_t size)
{
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const auto* at = static_cast<const unsigned char*>(bytes);
    size_t left = size;
    while (left > 0) {
        const ssize_t written = write(fd, at, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // The reason is saved before close, which may overwrite errno; a write of zero bytes
            // counts as EIO rather than looping forever.
            const int error = written < 0 ? errno : EIO;
            close(fd);
            errno = error;
            return -1;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    return fd;
}

} // namespace sim
