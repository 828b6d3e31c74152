#include "tools/edit/server.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include <httplib.h>

#include "region/region.h"
#include "tools/common/failure.h"
#include "tools/common/messages.h"
#include "tools/edit/body.h"
#include "tools/edit/controls.h"
#include "tools/edit/files.h"
#include "tools/edit/handler.h"
#include "tools/edit/launcher.h"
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

Request to_request(const httplib::Request& in)
{
    Request r;
    r.method = in.method;
    r.target = in.target;
    r.body = in.body;
    for (const auto& [name, value] : in.headers) {
        // httplib adds these itself; they were not sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        r.headers.emplace_back(name, value);
    }
    return r;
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

    VideoMedia media(options.input, options.read, options.table);
    for (const std::string& n : media.notes()) {
        note(n);
    }
    const VideoFacts facts = media.facts();
    if (facts.frames >= REGION_TABLE_SIZE) {
        throw Failure(options.input + " has " + std::to_string(facts.frames) +
                      " frames: the host leaves videos of 10,000 frames or more unmasked, so " +
                      "there is no table to edit for it");
    }
    std::vector<std::string> notes;
    EditState state = load_state(options.table, facts.frames, notes);
    for (const std::string& n : notes) {
        note(n);
    }

    httplib::Server server;
    server.set_payload_max_length(Body::max_bytes);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    const int port = options.port == 0
                         ? server.bind_to_any_port("127.0.0.1")
                         : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        throw Failure("cannot listen on 127.0.0.1" +
                      (options.port ? ":" + std::to_string(options.port) : std::string()) +
                      " (the port is taken, or not one this user may use)");
    }
    Session session;
    session.port = port;
    session.token = new_token();
    session.table_path = options.table;
    EditHandler handler(session, std::move(state), media, filter_controls());
    const auto answer = [&](const httplib::Request& in, httplib::Response& out) {
        const Response r = handler.handle(to_request(in));
        out.status = r.status;
        std::string type = "text/plain";
        for (const auto& [name, value] : r.headers) {
            if (name == "Content-Type") {
                type = value;
            } else {
                out.set_header(name, value);
            }
        }
        out.set_content(r.body, type);
    };
    // Every method and path goes to the handler, which decides (the body is read by then).
    server.Get(".*", answer).Post(".*", answer).Put(".*", answer).Delete(".*", answer);
    server.Options(".*", answer).Patch(".*", answer);

    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + session.token;
    std::printf("editing %s (%d frames of %dx%d) into %s\n", options.input.c_str(), facts.frames,
                facts.width, facts.height, options.table.c_str());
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
    sigwait(&stops, &signal);
    server.stop();
    serving.join();
    handler.stop_job();
    std::string recovered;
    try {
        recovered = handler.recover();
    } catch (const Failure& e) {
        throw Failure(std::string("stopped with unsaved changes, and they could not be kept: ") +
                      e.what());
    }
    if (!recovered.empty()) {
        throw Failure("stopped with unsaved changes: they are in " + recovered + " (and " +
                      recovered + ".vlptv-edit), not in " + options.table +
                      "; go on with them: " + "vlptv edit " + options.input + " " + recovered);
    }
    std::printf("stopped; %s is saved\n", options.table.c_str());
}

} // namespace tools::edit
