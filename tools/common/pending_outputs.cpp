#include "tools/common/pending_outputs.h"

#include <fcntl.h>
#include <pthread.h>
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

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(stop_signals)];

void take_list()
{
    while (pending_busy.test_and_set(std::memory_order_acquire)) {
    }
}

void give_list() { pending_busy.clear(std::memory_order_release); }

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

void remove_pending_then_chain(int signal, siginfo_t* info, void* context)
{
    take_list();
    bool removed = false;
    for (const Pending& p : pending_list) {
        if (p.folder) {
            remove_folder(p.path.c_str());
        } else {
            unlink(p.path.c_str());
        }
        removed = true;
    }
    give_list();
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
    _exit(128 + signal);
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
        sigemptyset(&action.sa_mask);
        for (const int s : stop_signals) {
            sigaddset(&action.sa_mask, s);
        }
        sigaction(stop_signals[i], &action, nullptr);
    }
}

// Holds the list with the stop signals blocked on this thread.
class ListChange {
  public:
    ListChange()
    {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int s : stop_signals) {
            sigaddset(&stops, s);
        }
        pthread_sigmask(SIG_BLOCK, &stops, &before_);
        take_list();
    }
    ~ListChange()
    {
        give_list();
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

  private:
    sigset_t before_;
};

} // namespace

void add_pending(const std::filesystem::path& path, bool folder)
{
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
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

} // namespace tools
