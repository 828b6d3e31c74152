/*
 * Runs another program directly with posix_spawnp, searching PATH and passing the current
 * environment, with no shell command line between. Child sets up the process in its constructor:
 * optional pipes to standard input and output and a scratch file for standard error. It hands out
 * the pipe ends as FILE streams, and wait closes them, reaps the process and reports the exit
 * status; errors then reads back what the program wrote to standard error. If a Child is destroyed
 * without wait, its destructor closes the pipes, sends SIGTERM and reaps the process. run_program
 * reads all of standard output before it waits.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/common/failure.h"

// posix_spawnp takes the environment explicitly; passing environ gives the child the test
// process's own variables.
extern char** environ;

namespace test {
namespace {

// A child process with optional pipes to its standard input and output; its standard error
// goes to a scratch file that is read back for messages.
class Child {
  public:
    // argv.at(0) throws std::out_of_range on an empty argv, before the signal is touched or any
    // file is opened.
    Child(const std::vector<std::string>& argv, bool feed_input, bool read_output)
        : name_(argv.at(0))
    {
        // A reader that stops early must not kill us with SIGPIPE: writes fail instead.
        std::signal(SIGPIPE, SIG_IGN);
        // The scratch file has no name and disappears when closed. Being a regular file, it cannot
        // fill up the way a pipe can, so standard error never needs to be drained while standard
        // output is being read.
        errors_ = std::tmpfile();
        if (errors_ == nullptr) {
            throw tools::Failure("cannot make a scratch file: " +
                                 std::string(std::strerror(errno)));
        }
        // -1 marks an end that was never made, so the cleanup below can tell which descriptors
        // exist.
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        // O_CLOEXEC keeps these ends out of any program that is later executed. The copies the
        // child gets at descriptors 0 and 1 come from dup2, which does not carry the flag.
        if ((feed_input && pipe2(in, O_CLOEXEC) != 0) ||
            (read_output && pipe2(out, O_CLOEXEC) != 0)) {
            throw tools::Failure("cannot start " + name_ + ": " + std::strerror(errno));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (feed_input) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        } else {
            // Without a pipe, the child reads /dev/null, so a program that reads standard input
            // sees end of file at once instead of sharing the test's input.
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        if (read_output) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        }
        // The child's descriptor 2 shares the open file, and with it the file offset. That is why
        // errors rewinds before reading.
        posix_spawn_file_actions_adddup2(&actions, fileno(errors_), STDERR_FILENO);

        std::vector<char*> args;
        for (const std::string& a : argv) {
            // posix_spawnp takes char* const[] and needs the list to end in a null pointer; the
            // strings are only read.
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        // posix_spawnp returns an error number instead of setting errno, so started is what goes
        // to strerror below.
        const int started =
            posix_spawnp(&pid_, name_.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the ends that belong to the child. If it kept the write end of the
        // output pipe, its own reads would never reach end of file after the child exits.
        for (int fd : {feed_input ? in[0] : -1, read_output ? out[1] : -1}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        if (started != 0) {
            // When the spawn fails, the parent's own ends are closed as well; entries still at -1
            // are skipped.
            for (int fd : {in[1], out[0]}) {
                if (fd >= 0) {
                    close(fd);
                }
            }
            std::fclose(errors_);
            // ENOENT from the PATH search means no program of that name was found, which gets its
            // own message.
            throw tools::Failure(started == ENOENT
                                     ? name_ + " is not installed"
                                     : "cannot start " + name_ + ": " + std::strerror(started));
        }
        // From here each FILE owns its descriptor; close_pipes releases both through fclose.
        input_ = feed_input ? fdopen(in[1], "wb") : nullptr;
        output_ = read_output ? fdopen(out[0], "rb") : nullptr;
    }

    ~Child()
    {
        // pid_ stays positive only while the process is unreaped, because wait sets it to -1.
        if (pid_ > 0) {
            close_pipes();
            // Closing the pipes first lets a child blocked on them see end of file or a failed
            // write. SIGTERM ends one still running, so waitpid cannot hang, for example when an
            // exception cuts reading short.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (errors_ != nullptr) {
            std::fclose(errors_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    FILE* input() { return input_; }
    FILE* output() { return output_; }

    // Closes the pipes and waits; true when the program exited with status 0.
    bool wait()
    {
        // Closing input first gives a child that reads standard input its end of file, so it can
        // finish.
        close_pipes();
        int status = 0;
        // An interrupted waitpid is retried; any other failure leaves status at 0.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // A program ended by a signal counts as failed, as does any nonzero exit.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The last lines the program wrote to standard error.
    std::string errors() const
    {
        // After flushing, the stream is repositioned to the start, where the child's first write
        // landed.
        std::fflush(errors_);
        std::rewind(errors_);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, errors_)) > 0) {
            text.append(buffer, n);
        }
        // Trailing line ends are dropped so the text ends in the message itself; for example,
        // "bad\r\n\n" becomes "bad".
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // Only the last 600 bytes are kept, behind "..."; for example, 1000 bytes become "..."
        // followed by bytes 400 to 999.
        if (text.size() > 600) {
            text = "..." + text.substr(text.size() - 600);
        }
        // An empty result is replaced so that a Failure built from it never ends in a bare colon.
        return text.empty() ? "no message" : text;
    }

    const std::string& name() const { return name_; }

  private:
    void close_pipes()
    {
        if (input_ != nullptr) {
            std::fclose(input_);
            input_ = nullptr;
        }
        if (output_ != nullptr) {
            std::fclose(output_);
            output_ = nullptr;
        }
    }

    std::string name_;
    pid_t pid_ = -1;
    FILE* input_ = nullptr;
    FILE* output_ = nullptr;
    FILE* errors_ = nullptr;
};

} // namespace

std::string run_program(const std::vector<std::string>& argv)
{
    // With no input pipe, standard input is /dev/null; standard output comes back through
    // output().
    Child child(argv, false, true);
    std::string text;
    char buffer[4096];
    size_t n;
    // Reading reaches end of file once every copy of the write end is closed, normally when the
    // program exits.
    while ((n = std::fread(buffer, 1, sizeof buffer, child.output())) > 0) {
        text.append(buffer, n);
    }
    // Waiting only after all output is read keeps a program that writes more than a pipe holds
    // from blocking forever.
    if (!child.wait()) {
        throw tools::Failure(child.name() + " failed: " + child.errors());
    }
    return text;
}

} // namespace test
