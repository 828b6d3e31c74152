#include "tools/common/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string_view>

namespace tools {
namespace {

// Temporary outputs still open, for the signal handler; plain arrays so that the handler
// touches nothing but them and system calls.
constexpr int max_pending = 8;
std::array<std::array<char, 4096>, max_pending> pending_paths{};
std::array<volatile sig_atomic_t, max_pending> pending_used{};
std::array<volatile sig_atomic_t, max_pending> pending_folder{};

// A directory entry as getdents64 gives it.
struct DirectoryEntry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Removes the files of a folder and the folder, with system calls only (safe in a signal
// handler).
void remove_folder(const char* path)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char entries[4096];
        for (;;) {
            const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
            if (got <= 0) {
                break;
            }
            for (long at = 0; at < got;) {
                const auto* e = reinterpret_cast<const DirectoryEntry*>(entries + at);
                if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0) {
                    unlinkat(fd, e->name, 0);
                }
                at += e->length;
            }
        }
        close(fd);
    }
    rmdir(path);
}

void remove_pending_and_exit(int signal)
{
    bool removed = false;
    for (int i = 0; i < max_pending; i++) {
        if (pending_used[i]) {
            if (pending_folder[i]) {
                remove_folder(pending_paths[i].data());
            } else {
                unlink(pending_paths[i].data());
            }
            removed = true;
        }
    }
    // Said with write alone, which is safe in a signal handler.
    static const char unfinished[] =
        "vlptv: interrupted: the unfinished output was removed, none of it is left\n";
    static const char stopped[] = "vlptv: interrupted\n";
    const ssize_t said = removed ? write(STDERR_FILENO, unfinished, sizeof unfinished - 1)
                                 : write(STDERR_FILENO, stopped, sizeof stopped - 1);
    static_cast<void>(said);
    _exit(128 + signal);
}

void register_pending(const std::filesystem::path& path, bool folder)
{
    static bool handlers = false;
    if (!handlers) {
        std::signal(SIGINT, remove_pending_and_exit);
        std::signal(SIGTERM, remove_pending_and_exit);
        std::signal(SIGHUP, remove_pending_and_exit);
        handlers = true;
    }
    const std::string text = path.string();
    for (int i = 0; i < max_pending; i++) {
        if (!pending_used[i] && text.size() < pending_paths[i].size()) {
            std::memcpy(pending_paths[i].data(), text.c_str(), text.size() + 1);
            pending_folder[i] = folder ? 1 : 0;
            pending_used[i] = 1;
            return;
        }
    }
}

void unregister_pending(const std::filesystem::path& path)
{
    for (int i = 0; i < max_pending; i++) {
        if (pending_used[i] && path.string() == pending_paths[i].data()) {
            pending_used[i] = 0;
        }
    }
}

// The frame number pattern of a name: where it starts and how long it is; npos when the name
// has none or more than one ("%%" is a plain %).
std::pair<size_t, size_t> number_pattern(const std::string& name)
{
    std::pair<size_t, size_t> found{std::string::npos, 0};
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] != '%') {
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            i++;
            continue;
        }
        size_t j = i + 1;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) {
            j++;
        }
        if (j >= name.size() || name[j] != 'd' || found.first != std::string::npos) {
            return {std::string::npos, 0};
        }
        found = {i, j + 1 - i};
        i = j;
    }
    return found;
}

std::string with_plain_percents(std::string text)
{
    for (size_t i = text.find("%%"); i != std::string::npos; i = text.find("%%", i + 1)) {
        text.erase(i, 1);
    }
    return text;
}

// The part of a temporary name that is the same for every run writing this output:
// ".clip.partial-" for clip.mp4; for a set, ".m_04d.png.partial-" for m%04d.png.
std::string partial_prefix(const std::filesystem::path& final_path, bool set)
{
    std::string base = set ? final_path.filename().string() : final_path.stem().string();
    if (set) {
        std::replace(base.begin(), base.end(), '%', '_');
    }
    return "." + base + ".partial-";
}

// The temporary name of a run of this output, when name is one: the prefix, digits, and for a
// file the final extension.
bool is_partial_name(const std::string& name, const std::string& prefix,
                     const std::string& extension)
{
    if (name.size() <= prefix.size() + extension.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    const auto digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() -
                                                                         extension.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// An open descriptor holding an exclusive lock on path; -1 when another program holds one (or
// the path cannot be opened).
int lock(const std::filesystem::path& path, bool folder)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes the temporary files or folders of this output that runs which were killed left
// behind: those no running program holds.
void remove_stale(const std::filesystem::path& folder, const std::filesystem::path& final_path,
                  bool set)
{
    const std::string prefix = partial_prefix(final_path, set);
    const std::string extension = set ? "" : final_path.extension().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!is_partial_name(entry.path().filename().string(), prefix, extension) ||
            entry.is_directory(error) != set || entry.is_symlink(error)) {
            continue;
        }
        const int fd = lock(entry.path(), set);
        if (fd < 0) {
            continue;
        }
        std::error_code ignored;
        if (set) {
            std::filesystem::remove_all(entry.path(), ignored);
        } else {
            std::filesystem::remove(entry.path(), ignored);
        }
        close(fd);
    }
}

} // namespace

bool numbered_name(const std::string& name)
{
    return number_pattern(name).first != std::string::npos;
}

std::vector<std::filesystem::path> numbered_files(const std::filesystem::path& pattern)
{
    const std::string name = pattern.filename().string();
    const auto [at, length] = number_pattern(name);
    std::vector<std::filesystem::path> files;
    if (at == std::string::npos) {
        return files;
    }
    const std::string before = with_plain_percents(name.substr(0, at));
    const std::string after = with_plain_percents(name.substr(at + length));
    const size_t width = length > 2 ? std::stoul(name.substr(at + 1, length - 2)) : 1;
    const auto folder =
        pattern.parent_path().empty() ? std::filesystem::path(".") : pattern.parent_path();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string n = entry.path().filename().string();
        if (n.size() < before.size() + after.size() + std::max<size_t>(width, 1) ||
            n.rfind(before, 0) != 0 ||
            n.compare(n.size() - after.size(), after.size(), after) != 0) {
            continue;
        }
        const std::string digits = n.substr(before.size(), n.size() - before.size() - after.size());
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            files.push_back(pattern.parent_path() / n);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

OutputFile::OutputFile(std::filesystem::path final_path) : final_(std::move(final_path))
{
    if (final_.filename().empty()) {
        throw Failure("no output file name in \"" + final_.string() + "\"");
    }
    const auto folder =
        final_.parent_path().empty() ? std::filesystem::path(".") : final_.parent_path();
    if (!std::filesystem::is_directory(folder)) {
        throw Failure("cannot write " + final_.string() + ": folder " + folder.string() +
                      " does not exist");
    }
    const bool set = numbered_name(final_.filename().string());
    remove_stale(folder, final_, set);

    std::random_device seed;
    // Built by appending: GCC 12 at -O3 sees a false overlap in a chain of string additions.
    std::string name = partial_prefix(final_, set);
    name.append(std::to_string(seed() % 1000000));
    if (!set) {
        name.append(final_.extension().string());
    }
    const std::filesystem::path partial = folder / name;
    // Made here, so that it is held by its lock from the start.
    const int made = set ? mkdir(partial.c_str(), 0755)
                         : open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made < 0) {
        throw Failure("cannot write " + final_.string() + ": " + std::strerror(errno));
    }
    if (!set) {
        close(made);
    }
    register_pending(partial, set);
    lock_ = lock(partial, set);
    if (set) {
        folder_ = partial;
        temp_ = partial / final_.filename();
    } else {
        temp_ = partial;
    }
}

OutputFile::~OutputFile()
{
    const std::filesystem::path partial = folder_.empty() ? temp_ : folder_;
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove_all(partial, ignored);
    }
    unregister_pending(partial);
    if (lock_ >= 0) {
        close(lock_);
    }
}

void OutputFile::commit()
{
    std::error_code error;
    if (folder_.empty()) {
        std::filesystem::rename(temp_, final_, error);
    } else {
        // Every file of the set into place, or, when one cannot go, none.
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            files.push_back(entry.path().filename());
        }
        const auto folder = final_.parent_path();
        size_t moved = 0;
        for (; !error && moved < files.size(); moved++) {
            std::filesystem::rename(folder_ / files[moved], folder / files[moved], error);
        }
        if (error) {
            for (size_t i = 0; i + 1 < moved; i++) {
                std::error_code ignored;
                std::filesystem::rename(folder / files[i], folder_ / files[i], ignored);
            }
        } else {
            std::filesystem::remove(folder_, error);
        }
    }
    if (error) {
        throw Failure("cannot write " + final_.string() + ": " + error.message());
    }
    committed_ = true;
}

} // namespace tools
