/*
 * Runs tasks on a worker pool in ascending order of `needs`, while the calling thread waits on
 * each in turn and calls tick about every 100 ms. The first failure is kept and sets stop, so
 * tasks not yet begun return at once; it is rethrown after every task has ended.
 */
#include "tools/track/schedule.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>

namespace tools::tracking {

void run_tasks(WorkerPool& pool, std::vector<Task> tasks, std::atomic<bool>& stop,
               const std::function<void()>& tick)
{
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const Task& a, const Task& b) { return a.needs < b.needs; });
    std::mutex mutex;
    std::exception_ptr error;
    std::vector<std::future<void>> running;
    running.reserve(tasks.size());
    for (Task& task : tasks) {
        // The job captures mutex, error and stop by reference; they outlive it because every
        // future is waited on below.
        running.push_back(pool.submit([&, work = std::move(task.work)] {
            if (stop) {
                return;
            }
            // A Stopped throw marks a requested stop, not a failure, so it is dropped without
            // being recorded.
            try {
                work();
            } catch (const Stopped&) {
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!error) {
                    error = std::current_exception();
                }
                stop = true;
            }
        }));
    }
    for (std::future<void>& f : running) {
        while (f.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (tick) {
                tick();
            }
        }
        f.get();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace tools::tracking
