#include "tools/edit/listener.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "tools/common/failure.h"

namespace tools::edit {
namespace {

// A thread for every connection as it comes, up to a limit (then the next waits for one to
// end): a pool of a few threads would let a few silent connections keep the page waiting.
class ConnectionThreads : public httplib::TaskQueue {
  public:
    explicit ConnectionThreads(size_t limit) : limit_(limit) {}

    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return running_ < limit_; });
        running_++;
        std::thread([this, fn = std::move(fn)] {
            fn();
            const std::lock_guard<std::mutex> done(mutex_);
            running_--;
            room_.notify_all();
        }).detach();
    }

    void shutdown() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return running_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable room_;
    size_t running_ = 0;
    size_t limit_;
};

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

// A Content-Length that is not a plain number of at most max bytes: the status to refuse it
// with, or 0.
int refused_length(const httplib::Request& in, size_t max)
{
    const size_t given = in.get_header_value_count("Content-Length");
    if (given == 0) {
        return 0;
    }
    if (given > 1) {
        return 400;
    }
    const std::string value = in.get_header_value("Content-Length");
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return 400;
    }
    return std::stoull(value) > max ? 413 : 0;
}

} // namespace

struct Listener::Serving {
    std::thread thread;
    std::atomic<bool> ended{false};
};

Listener::Listener(int port, const ListenerLimits& limits,
                   std::function<Response(const Request&)> answer,
                   std::function<bool(const Request&)> signed_in)
    : server_(std::make_unique<httplib::Server>())
{
    httplib::Server& server = *server_;
    server.new_task_queue = [limit = limits.max_connections] {
        return new ConnectionThreads(limit);
    };
    int listening = -1;
    // Instead of httplib's own options (SO_REUSEPORT, which lets a second server share the
    // port): SO_REUSEADDR alone, which lets the port be taken again while connections of an
    // editor that stopped wind down, never while one listens.
    server.set_socket_options([&listening](socket_t sock) {
        listening = sock;
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(limits.max_body);
    server.set_read_timeout(limits.read_seconds, 0);
    server.set_write_timeout(limits.write_seconds, 0);
    server.set_keep_alive_timeout(limits.idle_seconds);
    server.set_keep_alive_max_count(1000);
    server.set_pre_routing_handler(
        [max = limits.max_body](const httplib::Request& in, httplib::Response& out) {
            const int status = refused_length(in, max);
            if (status == 0) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            out.status = status;
            out.set_header("Connection", "close");
            out.set_content(status == 413 ? "{\"error\":\"the body is longer than the largest "
                                            "change\"}"
                                          : "{\"error\":\"Content-Length is not a length\"}",
                            "application/json; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        });
    const auto serve = [answer = std::move(answer), signed_in = std::move(signed_in)](
                           const httplib::Request& in, httplib::Response& out) {
        const Request request = to_request(in);
        const Response r = answer(request);
        out.status = r.status;
        std::string type = "text/plain";
        for (const auto& [name, value] : r.headers) {
            if (name == "Content-Type") {
                type = value;
            } else {
                out.set_header(name, value);
            }
        }
        if (!signed_in(request)) {
            out.set_header("Connection", "close");
        }
        out.set_content(r.body, type);
    };
    // Every method and path goes to the handler, which decides (the body is read by then).
    server.Get(".*", serve).Post(".*", serve).Put(".*", serve).Delete(".*", serve);
    server.Options(".*", serve).Patch(".*", serve);

    port_ = port == 0 ? server.bind_to_any_port("127.0.0.1")
                      : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) {
        throw Failure(port == 0 ? std::string("cannot listen on 127.0.0.1: no free port")
                                : "cannot listen on 127.0.0.1:" + std::to_string(port) +
                                      ": the port is in use (another vlptv edit, or another "
                                      "program), or not one this user may use; give another "
                                      "with --port, or leave --port out for a free one");
    }
    // httplib listens with a backlog of 5; listen again (Linux takes the new backlog).
    if (listening >= 0) {
        ::listen(listening, limits.backlog);
    }
    server.set_socket_options([](socket_t) {}); // the port is bound: listening is not needed
}

Listener::~Listener() { stop(); }

void Listener::start()
{
    serving_ = std::make_unique<Serving>();
    serving_->thread = std::thread([this] {
        server_->listen_after_bind();
        serving_->ended = true;
    });
    // httplib's stop() does nothing until the server runs: a stop (a signal) right after the
    // start would leave the thread accepting for ever, so the start returns once it runs.
    while (!server_->is_running() && !serving_->ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Listener::stop()
{
    if (serving_ && serving_->thread.joinable()) {
        server_->stop();
        serving_->thread.join();
    }
}

} // namespace tools::edit
