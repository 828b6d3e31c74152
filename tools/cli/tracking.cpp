/*
 * Holds the track and edit work that vlptv-track registers when it starts, and runs that work. In
 * vlptv nothing is registered, so those two commands are recognised by their run function instead.
 * The process is then replaced by vlptv-track, found beside the executable, with the same
 * arguments.
 */
#include "tools/cli/tracking.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools::cli {
namespace {

// Both pointers start null, so tracking_provided is false until provide_tracking sets both.
TrackingWork provided;

} // namespace

void provide_tracking(TrackingWork work) { provided = work; }

bool tracking_provided() { return provided.track != nullptr && provided.edit != nullptr; }

void run_track(const Arguments& args)
{
    if (provided.track == nullptr) {
        throw std::logic_error("track runs in vlptv-track");
    }
    provided.track(args);
}

void run_edit(const Arguments& args)
{
    if (provided.edit == nullptr) {
        throw std::logic_error("edit runs in vlptv-track");
    }
    provided.edit(args);
}

bool needs_tracking(const Command& command)
{
    // Compared by function address, so only a command whose run is one of these two counts,
    // whatever its name.
    return command.run == run_track || command.run == run_edit;
}

int hand_to_tracking_program(int argc, char** argv)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "vlptv: cannot find this program's folder (for vlptv-track): %s\n",
                     error.message().c_str());
        return 1;
    }
    const std::string program = (self.parent_path() / "vlptv-track").string();
    std::vector<char*> args(argv, argv + argc);
    // execv needs a null-terminated array; only argv[0] changes, to the new program's path.
    args[0] = const_cast<char*>(program.c_str());
    args.push_back(nullptr);
    // Flushed first, because execv discards anything still buffered in stdout.
    std::fflush(stdout);
    execv(program.c_str(), args.data());
    // execv returns only on failure, with errno set.
    std::fprintf(stderr, "vlptv: cannot run %s, which track and edit need: %s\n", program.c_str(),
                 std::strerror(errno));
    return 1;
}

} // namespace tools::cli
