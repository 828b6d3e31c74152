#include "tools/edit/jobs.h"

namespace tools::edit {

using nlohmann::json;

struct Jobs::Job {
    std::string kind;  // "track" or "render"
    std::string state; // "running", "done", "failed", "cancelled"
    int done = 0, total = 0;
    int first = 0, last = 0; // the stretch a tracking covers
    Said message;
    json messages = json::array();
    long long id = 0;
    JobObject object;
};

Jobs::Jobs() = default;

Jobs::~Jobs() { stop(); }

void Jobs::stop()
{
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
                 std::function<Said(const Report&)> work, Said& busy, JobObject object)
{
    const std::lock_guard<std::mutex> claim(mutex_);
    if (job_ && job_->state == "running") {
        busy = Said{job_->kind == "track" ? "busyTracking" : "busyRendering", json::object(),
                    "busy: a " + job_->kind + " is running"};
        return false;
    }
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
    cancel_ = false;
    thread_ = std::thread([this, work = std::move(work)] {
        Report report;
        report.progress = [this](int done, int total) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                job_->done = done;
                job_->total = total;
            }
            if (cancel_) {
                throw Cancelled{};
            }
        };
        report.tell = [this](const std::string& level, const std::string& text) {
            const std::lock_guard<std::mutex> lock(mutex_);
            json told{{"level", level}};
            put_said(told, "text", said_detail("jobNote", text));
            job_->messages.push_back(std::move(told));
        };
        std::string state = "done";
        Said message;
        try {
            message = work(report);
        } catch (const Cancelled&) {
            state = "cancelled";
            message = Said{"stopped", json::object(), "stopped: nothing was written"};
        } catch (const SaidFailure& e) {
            state = "failed";
            message = e.said;
        } catch (const std::exception& e) {
            state = "failed";
            message = said_detail("failed", e.what());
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
    json out{{"kind", job_->kind},           {"state", job_->state},
             {"done", job_->done},           {"total", job_->total},
             {"first", job_->first},         {"last", job_->last},
             {"messages", job_->messages},   {"id", job_->id},
             {"object", job_->object.index}, {"object_name", job_->object.name}};
    put_said(out, "message", job_->message);
    return out;
}

} // namespace tools::edit
