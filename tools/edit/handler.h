// The editor's server as a plain function of its requests: method, target, headers and body in,
// status, headers and body out, with no socket in between (server.h puts it on one). Every
// request is checked before anything else happens:
//
// - the Host header must be 127.0.0.1:PORT or localhost:PORT (a page elsewhere that reaches
//   the loopback port through DNS rebinding names its own host);
// - every request but the first page load carries the session's token in a cookie, which
//   that page load (?token=...) sets, HttpOnly and SameSite=Strict, before sending the browser
//   on to the address without it;
// - changes come only by POST with a JSON body of at most 16 KiB, from the page's own origin
//   (Origin and Sec-Fetch-Site when the browser sends them), parsed strictly (body.h), and
//   carry the version of the state they were made on: a stale one is refused (409);
// - no request names a file: the paths are a fixed set, the video and the table are the ones
//   given on the command line, and a render's output is a plain file name in the video's
//   folder;
// - no CORS headers are ever sent, and responses say not to be cached, framed or sniffed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/edit/media.h"
#include "tools/edit/state.h"

namespace tools::edit {

struct Request {
    std::string method;
    std::string target; // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // Content-Type among them
    std::string body;
    std::string header(const std::string& name) const;
};

// One of the filter's controls as the page shows it.
struct Control {
    std::string label_ja, label_en;
    int min = 0, max = 0, fallback = 0;
};
struct Controls {
    std::vector<Control> tracks; // x, y, width, height, cell, blur passes
    std::vector<Control> checks; // enabled, mosaic, blur, black, invert (bits 0..4 of flags)
};

struct Session {
    int port = 0;
    std::string token;      // the secret the page's address carries
    std::string table_path; // the one table read and written
    double margin = 20;     // tracking: percent of the box added on each side
};

class EditHandler {
  public:
    EditHandler(Session session, EditState state, Media& media, Controls controls);
    ~EditHandler(); // stops a running job and waits for it
    EditHandler(const EditHandler&) = delete;
    EditHandler& operator=(const EditHandler&) = delete;

    // Any thread, several at once.
    Response handle(const Request& request);

    // Writes unsaved changes to the recovery files beside the table; their path, or empty when
    // there was nothing unsaved.
    std::string recover();
    bool unsaved() const;
    // Stops a running job and waits for it.
    void stop_job();

  private:
    struct Job;
    Response route(const Request& request);
    Response api_get(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& query);
    Response api_post(const std::string& path, const std::string& body);
    Response change(const std::string& path, const std::string& body);
    Response start_track(const std::string& body);
    Response start_render(const std::string& body);
    std::string state_json() const;
    std::string status_json() const;
    // Starts work (it returns what it did, in one line) on the job thread, unless a job is
    // running: then false, with the reason in busy.
    bool run_job(const std::string& kind, int first, int last,
                 std::function<std::string(const Report&)> work, std::string& busy);

    Session session_;
    Media& media_;
    Controls controls_;
    VideoFacts facts_;
    mutable std::mutex state_mutex_;
    EditState state_;

    mutable std::mutex job_mutex_;
    std::unique_ptr<Job> job_;
    std::thread job_thread_;
    std::atomic<bool> cancel_{false};
    long long jobs_started_ = 0;
};

} // namespace tools::edit
