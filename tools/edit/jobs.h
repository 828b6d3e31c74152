// The editor's one long job at a time (a tracking or a render) on a thread of its own: what it
// is, how far it got, what it told, how it ended, and a way to stop it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/edit/media.h"

namespace tools::edit {

// The object a job works on: its index and its table's name.
struct JobObject {
    int index = 0;
    std::string name;
};

class Jobs {
  public:
    Jobs();
    ~Jobs(); // stops a running job and waits for it
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    // Starts work (it returns what it did, in one line) on the job thread, unless a job is
    // running: then false, with the reason in busy. first..last: the frames a tracking covers.
    bool start(const std::string& kind, int first, int last,
               std::function<std::string(const Report&)> work, std::string& busy,
               JobObject object = {});
    // Asks a running job to stop; false when none runs.
    bool cancel();
    // Stops a running job and waits for it.
    void stop();

    // {"kind", "state" (running, done, failed, cancelled), "done", "total", "first", "last",
    // "message", "messages": [{"level", "text"}], "id", "object", "object_name"}; null before
    // the first job.
    nlohmann::json status() const;

  private:
    struct Job;
    mutable std::mutex mutex_;
    std::unique_ptr<Job> job_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    long long started_ = 0;
};

} // namespace tools::edit
