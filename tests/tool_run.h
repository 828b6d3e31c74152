// Running the vlptv program as a user runs it, for the command-line tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace test {

namespace fs = std::filesystem;

// status is the program's exit status, or -1 when it did not exit normally, for example when
// killed by a signal.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened yields an empty string, since nothing is copied from the closed
// buffer.
inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void put(const fs::path& path, const std::string& bytes)
{
    // The file is created or truncated, and the temporary stream is closed at the end of the
    // statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs vlptv in dir with the given arguments; path, when given, replaces PATH.
inline Outcome vlptv(const fs::path& dir, const std::vector<std::string>& args,
                     std::optional<std::string> path = std::nullopt)
{
    // VLPTV_TOOL names the program's path; it is also the argv[0] the program sees.
    std::vector<std::string> argv{VLPTV_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (auto& a : argv) {
        c_argv.push_back(a.data());
    }
    c_argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        // rfind with position 0 is a prefix test, and PATH entries are dropped only when a
        // replacement is given.
        if (!path || std::string(*e).rfind("PATH=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    if (path) {
        env.push_back("PATH=" + *path);
    }
    std::vector<char*> c_env;
    for (auto& e : env) {
        c_env.push_back(e.data());
    }
    c_env.push_back(nullptr);

    // The capture files are named by the test process's id, so each run reuses and then removes
    // the same two names.
    const fs::path out = fs::temp_directory_path() / ("vlptv-out-" + std::to_string(getpid()));
    const fs::path err = fs::temp_directory_path() / ("vlptv-err-" + std::to_string(getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child changes to dir before exec, so relative operands such as "r.dat" resolve there.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    // posix_spawn, not posix_spawnp: the program is found by its path, so a replaced PATH only
    // affects what it runs itself.
    EXPECT_EQ(posix_spawn(&pid, VLPTV_TOOL, &actions, nullptr, c_argv.data(), c_env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // Both files are read after waitpid, when the program has finished writing them.
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

inline std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace test
