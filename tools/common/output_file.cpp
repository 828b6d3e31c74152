#include "tools/common/output_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace tools {
namespace {

// Temporary outputs still open, for the signal handler; plain arrays so that the handler
// touches nothing but them and unlink().
constexpr int max_pending = 8;
std::array<std::array<char, 4096>, max_pending> pending_paths{};
std::array<volatile sig_atomic_t, max_pending> pending_used{};

void remove_pending_and_exit(int signal)
{
    for (int i = 0; i < max_pending; i++) {
        if (pending_used[i]) {
            unlink(pending_paths[i].data());
        }
    }
    _exit(128 + signal);
}

int register_pending(const std::filesystem::path& path)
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
            pending_used[i] = 1;
            return i;
        }
    }
    return -1;
}

void unregister_pending(const std::filesystem::path& path)
{
    for (int i = 0; i < max_pending; i++) {
        if (pending_used[i] && path.string() == pending_paths[i].data()) {
            pending_used[i] = 0;
        }
    }
}

} // namespace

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
    std::random_device seed;
    // Built by appending: GCC 12 at -O3 sees a false overlap in a chain of string additions.
    std::string name = ".";
    name.append(final_.stem().string())
        .append(".partial-")
        .append(std::to_string(seed() % 1000000))
        .append(final_.extension().string());
    temp_ = folder / name;
    register_pending(temp_);
}

OutputFile::~OutputFile()
{
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
    }
    unregister_pending(temp_);
}

void OutputFile::commit()
{
    std::error_code error;
    std::filesystem::rename(temp_, final_, error);
    if (error) {
        throw Failure("cannot write " + final_.string() + ": " + error.message());
    }
    committed_ = true;
}

} // namespace tools
