// The editor's socket: 127.0.0.1 only, one editor per port, and answers that keep coming to the
// page whatever other local programs do to the port.
//
// - The port is the editor's alone: no SO_REUSEPORT (a second editor on it fails to start).
// - The listen backlog holds a tab's burst of requests (128), and every connection gets a
//   thread of its own at once (up to max_connections), so that connections that send nothing,
//   or their headers slowly, never stand in the page's way.
// - Silence is bounded: a connection that sends nothing for idle_seconds, or stalls inside a
//   request for read_seconds, is closed.
// - A request without the session's cookie gets its answer and its connection closed: only the
//   page keeps connections open.
// - A Content-Length that is not a plain number or exceeds the largest body is refused before
//   any of the body is read.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/edit/exchange.h"

namespace httplib {
class Server;
}

namespace tools::edit {

struct ListenerLimits {
    int backlog = 128;
    size_t max_connections = 512;
    int idle_seconds = 2;   // between requests on a connection
    int read_seconds = 2;   // inside a request: any read that waits longer ends it
    int write_seconds = 10; // any write
    size_t max_body = 16 * 1024;
};

class Listener {
  public:
    // Binds 127.0.0.1:port (0: a free port); Failure naming the port when it cannot be had.
    // answer gives the response to a request; signed_in tells whether it carries the cookie.
    Listener(int port, const ListenerLimits& limits, std::function<Response(const Request&)> answer,
             std::function<bool(const Request&)> signed_in);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    // Serves on a thread of its own until stop().
    void start();
    void stop();

  private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    struct Serving;
    std::unique_ptr<Serving> serving_;
};

} // namespace tools::edit
