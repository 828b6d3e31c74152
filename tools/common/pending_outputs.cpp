#include "tools/common/pending_outputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tools {
namespace {

struct Pending {
    std::string path;
    bool folder;
};

// The list and the lock the handler takes too. A thread changing the list blocks the signals
// first, so the handler never waits on the thread it interrupted; on another thread it waits
// the few instructions the change takes.
constinit std::vector<Pending>
    pending_list; // constant-initialized: no guard for the handler to take
std::atomic_flag pending_busy = ATOMIC_FLAG_INIT;
// Held by a step that must not be cut short (StopSignalsHeld); the handler waits for it first.
std::atomic_flag step_busy = ATOMIC_FLAG_INIT;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(stop_signals)];

void take(std::atomic_flag& flag)
{
    while (flag.test_and_set(std::memory_order_acquire)) {
        sched_yield();
    }
}

void give(std::atomic_flag& flag) { flag.clear(std::memory_order_release); }

sigset_t stop_set()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : stop_signals) {
        sigaddset(&stops, s);
    }
    return stops;
}

// A directory entry as getdents64 gives it.
struct DirectoryEntry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Removes the files of a folder and the folder, with system calls only.
void remove_folder(const char* path)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

void say(const char* text) { [[maybe_unused]] const auto written = write(2, text, strlen(text)); }

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT (Ctrl-C)";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

// Ends the program by the signal's own default action: its parent (a shell running a loop of
// renders) sees it killed by the signal, not exiting, and stops as well.
[[noreturn]] void end_by(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal); // pending while this handler blocks it
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    _exit(128 + signal); // not reached: the default action of a stop signal ends the program
}

void remove_pending_then_chain(int signal, siginfo_t* info, void* context)
{
    take(step_busy);
    take(pending_busy);
    bool removed = false;
    for (const Pending& p : pending_list) {
        if (p.folder) {
            remove_folder(p.path.c_str());
        } else {
            unlink(p.path.c_str());
        }
        removed = true;
    }
    give(pending_busy);
    give(step_busy);
    size_t which = 0;
    while (stop_signals[which] != signal) {
        which++;
    }
    const struct sigaction& before = previous[which];
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    say("vlptv: stopped by ");
    say(signal_name(signal));
    say(removed ? ": the outputs not complete are removed, nothing else is written\n"
                : ": nothing else is written\n");
    end_by(signal);
}

void install_handlers()
{
    for (size_t i = 0; i < std::size(stop_signals); i++) {
        sigaction(stop_signals[i], nullptr, &previous[i]);
        if ((previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_IGN) {
            continue; // ignored by whoever started the program (nohup, a shell's background job)
        }
        struct sigaction action {};
        action.sa_sigaction = remove_pending_then_chain;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        action.sa_mask = stop_set();
        sigaction(stop_signals[i], &action, nullptr);
    }
}

// Holds the list with the stop signals blocked on this thread.
class ListChange {
  public:
    ListChange()
    {
        const sigset_t stops = stop_set();
        pthread_sigmask(SIG_BLOCK, &stops, &before_);
        take(pending_busy);
    }
    ~ListChange()
    {
        give(pending_busy);
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

  private:
    sigset_t before_;
};

} // namespace

void watch_stop_signals()
{
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
}

void add_pending(const std::filesystem::path& path, bool folder)
{
    watch_stop_signals();
    Pending entry{path.string(), folder};
    const ListChange change;
    pending_list.push_back(std::move(entry));
}

void remove_pending(const std::filesystem::path& path)
{
    const std::string text = path.string();
    const ListChange change;
    for (auto p = pending_list.begin(); p != pending_list.end(); ++p) {
        if (p->path == text) {
            pending_list.erase(p);
            return;
        }
    }
}

StopSignalsHeld::StopSignalsHeld()
{
    const sigset_t stops = stop_set();
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
    take(step_busy);
}

StopSignalsHeld::~StopSignalsHeld()
{
    give(step_busy);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace tools
