#include "tools/edit/server.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "region/region.h"
#include "tools/common/failure.h"
#include "tools/common/table_lock.h"
#include "tools/common/messages.h"
#include "tools/edit/body.h"
#include "tools/edit/controls.h"
#include "tools/edit/damage_scan.h"
#include "tools/edit/files.h"
#include "tools/edit/handler.h"
#include "tools/edit/launcher.h"
#include "tools/edit/listener.h"
#include "tools/edit/objects.h"
#include "tools/edit/recovery.h"
#include "tools/edit/video_media.h"

extern char** environ;

namespace tools::edit {
namespace {

// 32 bytes from the system's secure source, as hex.
std::string new_token()
{
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) {
            throw Failure("cannot make the session's token: no random bytes from the system");
        }
        got += static_cast<size_t>(n);
    }
    std::string hex;
    for (const unsigned char b : bytes) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The default browser on address (xdg-open), its output kept off the terminal; false when it
// could not be started.
bool open_browser(const std::string& address)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        return false;
    }
    // Reaped in the background: a browser may stay in the foreground of xdg-open.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

// Writes the unsaved state to its recovery file every few seconds, never to the table, until
// stopped: a crash or kill -9 loses at most those seconds.
class Autosave {
  public:
    explicit Autosave(EditHandler& handler) : handler_(handler), thread_([this] { run(); }) {}
    ~Autosave()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    static constexpr auto every = std::chrono::seconds(5);

  private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        bool told = false;
        while (!changed_.wait_for(lock, every, [this] { return stopping_; })) {
            try {
                handler_.autosave();
                told = false;
            } catch (const std::exception& e) { // none may end the thread, and the program
                if (!told) {
                    warn(std::string("unsaved changes could not be kept in a recovery file: ") +
                         e.what());
                    told = true;
                }
            }
        }
    }

    EditHandler& handler_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;
};

// What the terminal is told on stopping: each table saved or as it was; Failure naming the
// recovery files of the tables with unsaved changes, and the command that goes on with them.
void stopped(const std::string& input, const std::vector<EditHandler::TableOutcome>& tables)
{
    std::string kept, again = "vlptv edit " + input;
    for (const EditHandler::TableOutcome& t : tables) {
        again += " " + (t.recovery.empty() ? t.table : t.recovery);
        if (!t.recovery.empty()) {
            kept += std::string(kept.empty() ? "" : "; ") + "they are in " + t.recovery + " (and " +
                    t.recovery + ".vlptv-edit), not in " + t.table;
        }
    }
    if (!kept.empty()) {
        throw Failure("stopped with unsaved changes: " + kept + "; go on with them: " + again);
    }
    if (tables.size() == 1) {
        std::printf(tables[0].written ? "stopped; %s is saved\n"
                                      : "stopped; nothing was saved, %s is as it was\n",
                    tables[0].table.c_str());
        return;
    }
    std::string saved, as_it_was;
    for (const EditHandler::TableOutcome& t : tables) {
        std::string& list = t.written ? saved : as_it_was;
        list += (list.empty() ? "" : ", ") + t.table;
    }
    std::printf("stopped; saved: %s; as it was: %s\n", saved.empty() ? "none" : saved.c_str(),
                as_it_was.empty() ? "none" : as_it_was.c_str());
}

} // namespace

void run_edit(const EditOptions& options)
{
    // The signals that end the server are taken by one thread (below), in every thread's stead,
    // so that Ctrl-C always gets to write the unsaved changes.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // The same table twice would be two objects saving over each other.
    for (size_t i = 0; i < options.tables.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            if (same_table(options.tables[i], options.tables[j])) {
                throw UsageError(options.tables[i] + " and " + options.tables[j] +
                                 " are the same table: give each object's table once");
            }
        }
    }
    // What could not be saved is refused before any work is done.
    for (const std::string& table : options.tables) {
        writable_table(table);
    }
    std::vector<std::unique_ptr<TableLock>> locks;
    for (const std::string& table : options.tables) {
        locks.push_back(std::make_unique<TableLock>(table, "vlptv edit"));
    }
    const std::string& first = options.tables.front();
    VideoMedia media(options.input, options.read, first);
    media.set_whole(options.whole);
    for (const std::string& n : media.notes()) {
        note(n);
    }
    const VideoFacts facts = media.facts();
    if (facts.frames >= REGION_TABLE_SIZE) {
        throw Failure(options.input + " has " + std::to_string(facts.frames) +
                      " frames: the host leaves videos of 10,000 frames or more unmasked, so " +
                      "there is no table to edit for it (vlptv track --whole and render --whole "
                      "take any length; the saved video then differs from what AviUtl saves)");
    }
    std::vector<std::pair<std::string, EditState>> tables;
    for (const std::string& table : options.tables) {
        std::vector<std::string> notes;
        tables.emplace_back(table, load_state(table, facts.frames, notes));
        for (const std::string& n : notes) {
            note(n);
        }
        const std::vector<std::string> recoveries = recovery_files(table);
        if (!recoveries.empty()) {
            std::string list;
            for (const std::string& r : recoveries) {
                list += (list.empty() ? "" : ", ") + r;
            }
            note("unsaved changes of an earlier editor on " + table + " are in " + list +
                 ": go on with one with vlptv edit " + options.input + " " + recoveries.front() +
                 ", or remove it; this editor leaves them as they are");
        }
    }

    Session session;
    session.token = new_token();
    session.table_path = first;
    std::unique_ptr<EditHandler> handler;
    Listener listener(
        options.port, ListenerLimits{}, [&handler](const Request& r) { return handler->handle(r); },
        [&session](const Request& r) { return signed_in(r, session); });
    session.port = listener.port();
    Controls controls = filter_controls();
    controls.whole = options.whole;
    handler = std::make_unique<EditHandler>(session, std::move(tables), media, controls);
    listener.start();
    // Damage only a whole decoding finds, told as render tells it, on the terminal and the page.
    const DamageScan damage(options.input, options.read, [&handler](const std::string& line) {
        warn(line);
        handler->add_warning(line);
    });
    const int port = session.port;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + session.token;
    std::string into;
    for (const std::string& table : options.tables) {
        into += (into.empty() ? "" : ", ") + table;
    }
    std::printf("editing %s (%d frames of %dx%d) into %s\n", options.input.c_str(), facts.frames,
                facts.width, facts.height, into.c_str());
    std::printf("open %s\n", url.c_str());
    std::printf("Ctrl-C stops the editor (unsaved changes are kept in a recovery file)\n");
    std::fflush(stdout);
    // The browser is started on a private file that leads on to the address, never on the
    // address itself: other users can read a command line, and this one would carry the token.
    std::optional<Launcher> launcher;
    if (options.open_browser) {
        try {
            launcher.emplace(url);
        } catch (const Failure& e) {
            note(std::string(e.what()) + ": open the address above");
        }
        if (launcher && !open_browser(launcher->address())) {
            note("no browser could be started (xdg-open): open the address above");
        }
    }

    int signal = 0;
    {
        const Autosave autosave(*handler);
        sigwait(&stops, &signal);
    }
    listener.stop();
    handler->stop_job();
    try {
        handler->recover();
    } catch (const std::exception& e) {
        throw Failure(std::string("stopped with unsaved changes, and they could not be kept: ") +
                      e.what());
    }
    stopped(options.input, handler->outcomes());
}

} // namespace tools::edit
