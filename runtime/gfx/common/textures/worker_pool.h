// Threads that run tasks in the order posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/thread.h"

namespace ks::gfx {

class WorkerPool {
public:
    // Starts as many of `count` threads as the system allows.
    WorkerPool(unsigned count, const platform::ThreadOptions& options);

    // Waits for the tasks that are running and drops the others.
    ~WorkerPool();

    unsigned size() const { return threads_.size(); }
    void post(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<platform::Thread> threads_;  // last: they are joined before the rest goes
};

}  // namespace ks::gfx
