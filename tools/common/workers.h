// The pieces of a pipeline of frames: worker threads that take tasks in turn, queues with a
// bound (so a fast stage waits for a slow one instead of piling up frames), and buffers that
// are used again instead of allocated per frame.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tools {

class WorkerPool {
  public:
    explicit WorkerPool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; i++) {
            threads_.emplace_back([this] { work(); });
        }
    }
    ~WorkerPool()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs task on a worker; the future gives its result or its exception. Tasks start in the
    // order they were submitted, each as soon as a worker is free. So a task may wait for the
    // result of a task submitted before it, which has started by then and waits in turn only
    // for earlier ones: the earliest unfinished task always runs. A task must never wait for
    // one submitted after it, nor for anything that waits for such a task.
    template <class F> auto submit(F task) -> std::future<decltype(task())>
    {
        auto packaged = std::make_shared<std::packaged_task<decltype(task())()>>(std::move(task));
        auto result = packaged->get_future();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            tasks_.emplace_back([packaged] { (*packaged)(); });
        }
        ready_.notify_one();
        return result;
    }

  private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

template <class T> class BoundedQueue {
  public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    // Waits for room; false when the queue was cancelled.
    bool push(T item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return cancelled_ || items_.size() < capacity_; });
        if (cancelled_) {
            return false;
        }
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // Waits for an item; false when the queue is closed and empty, or cancelled.
    bool pop(T& item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return cancelled_ || closed_ || !items_.empty(); });
        if (cancelled_ || items_.empty()) {
            return false;
        }
        item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return true;
    }
    // No more items will come.
    void close()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // Stops both ends at once; what is queued is dropped.
    void cancel()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        items_.clear();
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    size_t capacity_;
    bool closed_ = false;
    bool cancelled_ = false;
};

// Buffers of one size, handed out again when their last user lets go.
template <class T> class BufferPool {
  public:
    explicit BufferPool(size_t elements) : elements_(elements) {}

    std::shared_ptr<T[]> get()
    {
        std::unique_ptr<T[]> buffer;
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            if (!state_->free.empty()) {
                buffer = std::move(state_->free.back());
                state_->free.pop_back();
            }
        }
        if (!buffer) {
            buffer = std::make_unique_for_overwrite<T[]>(elements_);
        }
        std::weak_ptr<State> home = state_;
        return std::shared_ptr<T[]>(buffer.release(), [home](T* p) {
            if (auto state = home.lock()) {
                const std::lock_guard<std::mutex> lock(state->mutex);
                state->free.emplace_back(p);
            } else {
                delete[] p;
            }
        });
    }

  private:
    struct State {
        std::mutex mutex;
        std::vector<std::unique_ptr<T[]>> free;
    };
    size_t elements_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tools
