// How the engine's work is spread over threads: independent tasks on the tool's worker pool,
// those that need the earliest frames first, and the first failure stopping the rest.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "tools/common/workers.h"

namespace tools::tracking {

struct Task {
    int needs = 0; // the last frame it waits for (its order among the tasks)
    std::function<void()> work;
};

// Thrown by a task that sees the stop flag set.
struct Stopped {};

// Runs the tasks on the pool, those with the smallest `needs` first (so runs start while later
// frames are still being read), calling tick() on this thread now and then. When a task
// throws, stop is set so that the others end early, and once all have ended the first
// exception is rethrown.
void run_tasks(WorkerPool& pool, std::vector<Task> tasks, std::atomic<bool>& stop,
               const std::function<void()>& tick);

} // namespace tools::tracking
