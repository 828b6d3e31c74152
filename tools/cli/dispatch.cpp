/*
 * Turns argv into one exit status. The first word picks general help, help for a command, the
 * version, or a command to run. A command runs only after its help check, and its Arguments are
 * parsed just before it runs. A UsageError prints the problem and the command's usage reminder
 * with status 2, and any other exception prints its message with status 1. When needs_tracking
 * holds for the command and tracking_provided does not, the whole argv is passed to
 * hand_to_tracking_program, and its result is the status.
 */
#include "tools/cli/dispatch.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/tracking.h"
#include "tools/cli/usage.h"
#include "tools/common/failure.h"

namespace tools::cli {
namespace {

// The process exit statuses that run_vlptv returns.
enum Status { done = 0, failed = 1, wrong_usage = 2 };

int usage_error(const std::string& problem, const std::string& usage)
{
    // Flushes stdout first, so anything already printed comes before the error when both go to one
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "vlptv: %s\n\n%s", problem.c_str(), usage.c_str());
    return wrong_usage;
}

// vlptv --help, vlptv help [COMMAND], vlptv --version.
int answer(const std::string& word, const std::vector<std::string>& rest)
{
    // --version ignores any words after it.
    if (word == "--version") {
        std::printf("vlptv %s\n", VLPTV_VERSION);
        return done;
    }
    // Only "help" with exactly one more word looks up a command. "help" alone, "help a b", --help
    // and -h all fall through to the general help.
    if (word == "help" && rest.size() == 1) {
        if (const Command* command = find_command(rest[0])) {
            std::fputs(command_help(*command).c_str(), stdout);
            return done;
        }
        return usage_error("unknown command " + rest[0], usage_reminder(commands()));
    }
    std::fputs(general_help(commands()).c_str(), stdout);
    return done;
}

int run(const Command& command, const std::vector<std::string>& args)
{
    // Checked before Arguments parses, so --help works even when required options or operands are
    // missing.
    if (asks_for_help(args)) {
        std::fputs(command_help(command).c_str(), stdout);
        return done;
    }
    try {
        command.run(Arguments(command, args));
        return done;
    } catch (const tools::UsageError& usage) {
        return usage_error(usage.what(), usage_reminder(command));
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "vlptv: %s\n", failure.what());
        return failed;
    }
}

} // namespace

int run_vlptv(int argc, char** argv)
{
    // argc < 2 means nothing follows the program name.
    if (argc < 2) {
        return usage_error("no command", usage_reminder(commands()));
    }
    const std::string word = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (word == "--help" || word == "-h" || word == "help" || word == "--version") {
        return answer(word, rest);
    }
    const Command* command = find_command(word);
    if (command == nullptr) {
        return usage_error("unknown command " + word, usage_reminder(commands()));
    }
    // Checked before any argument is parsed, with the original argc and argv handed on unchanged.
    if (needs_tracking(*command) && !tracking_provided()) {
        return hand_to_tracking_program(argc, argv);
    }
    return run(*command, rest);
}

} // namespace tools::cli
