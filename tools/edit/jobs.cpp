/*
 * Runs one long job at a time on its own thread and keeps the record that status() reports. start,
 * under the mutex, refuses while a job is running, joins the thread of a finished one, replaces
 * the Job record and launches work with a Report whose progress and tell write into that record
 * under the same mutex. Cancellation is the shared atomic flag: cancel or stop sets it, and the
 * next progress call throws Cancelled, which the thread turns into the cancelled state. The
 * thread's last step sets the final state and message under the mutex.
 */
#include "tools/edit/jobs.h"

namespace tools::edit {

using nlohmann::json;

struct Jobs::Job {
    std::string kind;  // "track" or "render"
    std::string state; // "running", "done", "failed", "cancelled"
    int done = 0, total = 0;
    int first = 0, last = 0; // the stretch a tracking covers
    std::string message;
    json messages = json::array();
    // One more than the previous start's, so two jobs of one Jobs never share an id.
    long long id = 0;
    JobObject object;
};

Jobs::Jobs() = default;

Jobs::~Jobs() { stop(); }

void Jobs::stop()
{
    // Set before joining: a running job stops only when work next reports progress, so stop waits
    // for that call or for work to return.
    cancel_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool Jobs::cancel()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!job_ || job_->state != "running") {
        return false;
    }
    cancel_ = true;
    return true;
}

bool Jobs::start(const std::string& kind, int first, int last,
                 std::function<std::string(const Report&)> work, std::string& busy,
                 JobObject object)
{
    const std::lock_guard<std::mutex> claim(mutex_);
    if (job_ && job_->state == "running") {
        busy = "busy: a " + job_->kind + " is running";
        return false;
    }
    // A finished job's thread can still be joinable, and assigning over a joinable std::thread
    // calls std::terminate. The thread has already set its state, so it no longer needs the mutex
    // held here.
    if (thread_.joinable()) {
        thread_.join();
    }
    job_ = std::make_unique<Job>();
    job_->kind = kind;
    job_->state = "running";
    job_->first = first;
    job_->last = last;
    job_->id = ++started_;
    job_->object = std::move(object);
    // Reset after the busy check, so a stop or cancel that left it true does not end the new job
    // at its first progress.
    cancel_ = false;
    thread_ = std::thread([this, work = std::move(work)] {
        Report report;
        report.progress = [this](int done, int total) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                job_->done = done;
                job_->total = total;
            }
            // Tested after the lock is released; the throw unwinds through work into the catch
            // below.
            if (cancel_) {
                throw Cancelled{};
            }
        };
        report.tell = [this](const std::string& level, const std::string& text) {
            const std::lock_guard<std::mutex> lock(mutex_);
            job_->messages.push_back(json{{"level", level}, {"text", text}});
        };
        // A work that returns normally ends as done with its own line as the message.
        std::string state = "done", message;
        try {
            message = work(report);
        } catch (const Cancelled&) {
            state = "cancelled";
            message = "stopped: nothing was written";
        } catch (const std::exception& e) {
            state = "failed";
            message = e.what();
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        job_->state = state;
        job_->message = message;
    });
    return true;
}

json Jobs::status() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!job_) {
        return nullptr;
    }
    return json{{"kind", job_->kind},
                {"state", job_->state},
                {"done", job_->done},
                {"total", job_->total},
                {"first", job_->first},
                {"last", job_->last},
                {"message", job_->message},
                {"messages", job_->messages},
                {"id", job_->id},
                {"object", job_->object.index},
                {"object_name", job_->object.name}};
}

} // namespace tools::edit
