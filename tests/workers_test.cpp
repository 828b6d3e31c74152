// The pool's promise that the pipeline's tasks rely on: tasks start in the order submitted, so a
// task may wait for the result of one submitted before it, on any number of workers.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tools/common/workers.h"

TEST(WorkerPool, TasksMayWaitForTasksSubmittedBeforeThem)
{
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        tools::WorkerPool pool(threads);
        // Each task waits for the one before it, as a frame waits for its picture's
        // conversion; on a pool that started a later task first, every worker could end up
        // waiting for a task that no worker runs.
        std::vector<std::shared_future<int>> chain;
        chain.push_back(pool.submit([] { return 0; }).share());
        for (int i = 1; i < 200; i++) {
            chain.push_back(
                pool.submit([before = chain.back()] { return before.get() + 1; }).share());
        }
        ASSERT_EQ(chain.back().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(chain.back().get(), 199);
    }
}

TEST(WorkerPool, TasksStartInTheOrderSubmitted)
{
    tools::WorkerPool pool(1);
    std::vector<int> started;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 50; i++) {
        done.push_back(pool.submit([&started, i] { started.push_back(i); }));
    }
    for (auto& d : done) {
        d.get();
    }
    std::vector<int> expected(50);
    for (int i = 0; i < 50; i++) {
        expected[i] = i;
    }
    EXPECT_EQ(started, expected);
}
