/*
 * Runs posted tasks on a fixed set of threads that share one locked queue. If no thread could be
 * started, posted tasks stay in the queue.
 */
#include "gfx/common/textures/worker_pool.h"

namespace ks::gfx {

WorkerPool::WorkerPool(unsigned count, const platform::ThreadOptions& options) {
    while (threads_.size() < count) {
        Result<platform::Thread> thread = platform::Thread::start(options, [this] { work(); });
        if (!thread)
            break;
        threads_.push_back(*std::move(thread));
    }
}

WorkerPool::~WorkerPool() {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

void WorkerPool::post(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Tested before the queue is, so tasks still waiting are dropped at the end.
        if (stopping_)
            return;
        const std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // The task runs unlocked, so that other threads can take tasks and it can post more
        // itself.
        lock.unlock();
        task();
    }
}

}  // namespace ks::gfx
