// The host's side of the game's mutexes, condition variables and reader-writer locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "os/deadline.h"
#include "platform/thread.h"

namespace ks::os {

// Always recursive, however the game initialised it.
class Mutex {
public:
    void lock() {
        const platform::ThreadId self = platform::current_thread_id();
        if (owner() != self)
            native_.lock();
        enter(self);
    }

    bool try_lock() {
        const platform::ThreadId self = platform::current_thread_id();
        if (owner() != self && !native_.try_lock())
            return false;
        enter(self);
        return true;
    }

    void unlock() {
        if (depth_ == 0 || --depth_ != 0)
            return;
        owner_.store(0, std::memory_order_relaxed);
        native_.unlock();
    }

    // 0 while it is free.
    platform::ThreadId owner() const { return owner_.load(std::memory_order_relaxed); }

private:
    friend class ConditionVariable;

    void enter(platform::ThreadId self) {
        owner_.store(self, std::memory_order_relaxed);
        ++depth_;
    }

    std::mutex native_;
    std::atomic<platform::ThreadId> owner_ = 0;
    std::uint32_t depth_ = 0;
};

class ConditionVariable {
public:
    // Lets go of `mutex` meanwhile, however often the caller holds it. False when time ran out.
    bool wait(Mutex& mutex, Deadline deadline = never);

    void signal() { native_.notify_one(); }
    void broadcast() { native_.notify_all(); }

private:
    std::condition_variable native_;
};

// The writer may take either lock again. A waiting writer does not hold back new readers.
class ReaderWriterLock {
public:
    // Anything that tells the callers apart.
    using Caller = std::uint64_t;

    void acquire_read(Caller caller);
    void release_read(Caller caller);
    void acquire_write(Caller caller);

    // The last release turns the writer's own read locks into ordinary ones.
    void release_write(Caller caller);

private:
    bool is_writer(Caller caller) const { return writer_depth_ > 0 && owner_ == caller; }

    std::mutex mutex_;
    std::condition_variable released_;
    std::uint32_t readers_ = 0;  // not counting the writer's
    std::uint32_t writer_depth_ = 0;
    std::uint32_t writer_reads_ = 0;
    Caller owner_ = 0;
};

}  // namespace ks::os
