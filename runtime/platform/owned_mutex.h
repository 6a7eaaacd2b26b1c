// A mutex that says who holds it: the owner's thread id, how deep it holds it and the number of
// times it was taken, read by the stall report of another thread without taking the mutex, so that
// the report works while the mutex is held forever. Waits on it use std::condition_variable_any,
// which goes through lock() and unlock() and so keeps the owner right.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/thread.h"

namespace ks::platform {

class OwnedMutex {
public:
    void lock() {
        mutex_.lock();
        owned();
    }
    bool try_lock() {
        if (!mutex_.try_lock())
            return false;
        owned();
        return true;
    }
    void unlock() {
        depth_.fetch_sub(1, std::memory_order_relaxed);
        owner_.store(0, std::memory_order_relaxed);
        mutex_.unlock();
    }

    // 0 when free. A racy look: the answer may be stale by the time it is read.
    ThreadId owner() const { return owner_.load(std::memory_order_relaxed); }
    std::uint64_t times_taken() const { return taken_.load(std::memory_order_relaxed); }
    // The holds its owner has not given back: 1 while held, as the mutex is not recursive.
    std::uint32_t depth() const { return depth_.load(std::memory_order_relaxed); }

private:
    void owned() {
        owner_.store(current_thread_id(), std::memory_order_relaxed);
        depth_.fetch_add(1, std::memory_order_relaxed);
        taken_.fetch_add(1, std::memory_order_relaxed);
    }

    std::mutex mutex_;
    std::atomic<ThreadId> owner_ = 0;
    std::atomic<std::uint32_t> depth_ = 0;
    std::atomic<std::uint64_t> taken_ = 0;
};

}  // namespace ks::platform
