#include "tools/common/table_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/common/failure.h"
#include "tools/common/same_file.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// What the holder wrote into the lock file: "vlptv edit (pid 1234)"; "another program" when it
// cannot be read.
std::string holder_of(int fd)
{
    char text[200] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    std::string holder = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0')) {
        holder.pop_back();
    }
    return holder.empty() ? "another program" : holder;
}

} // namespace

std::string followed_path(const std::string& path)
{
    fs::path p = path;
    std::error_code error;
    for (int links = 0; links < 40 && fs::is_symlink(p, error); links++) {
        const fs::path target = fs::read_symlink(p, error);
        if (error) {
            break;
        }
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p.string();
}

std::string table_lock_path(const std::string& table_path)
{
    std::error_code error;
    const fs::path followed = followed_path(table_path);
    fs::path table = fs::weakly_canonical(followed, error);
    if (error) {
        table = followed;
    }
    return (table.parent_path() / ("." + table.filename().string() + ".vlptv-lock")).string();
}

TableLock::TableLock(const std::string& table_path, const std::string& command)
    : lock_path_(table_lock_path(table_path))
{
    for (int attempt = 0; attempt < 100; attempt++) {
        const int fd = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            throw Failure("cannot lock " + table_path + " for " + command + ": cannot make " +
                          lock_path_ + " (" + std::strerror(errno) + ")");
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            const std::string holder = holder_of(fd);
            close(fd);
            if (why == EWOULDBLOCK) {
                throw Failure(table_path + " is open in " + holder + ": one program at a time " +
                              "may write a table; stop that one first (or work on a copy)");
            }
            throw Failure("cannot lock " + table_path + ": " + std::strerror(why));
        }
        if (!same_file(fd, lock_path_)) {
            // A holder that let go removed it: whoever locked the removed file opens the new one.
            close(fd);
            continue;
        }
        const std::string holder = command + " (pid " + std::to_string(getpid()) + ")\n";
        if (ftruncate(fd, 0) != 0 ||
            pwrite(fd, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
            // The lock holds all the same; only the name of its holder is missing.
        }
        fd_ = fd;
        return;
    }
    throw Failure("cannot lock " + table_path + ": " + lock_path_ + " keeps changing");
}

TableLock::~TableLock()
{
    if (fd_ >= 0) {
        // Removed while still held, so that no one takes the file being removed.
        if (same_file(fd_, lock_path_)) {
            unlink(lock_path_.c_str());
        }
        close(fd_);
    }
}

} // namespace tools
