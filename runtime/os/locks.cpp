/*
 * Implements waiting on a recursive mutex, and a reader-writer lock made of counters under one
 * short-lived mutex. Lock calls that cannot proceed sleep on `released_` until a release lets them
 * test the counters again.
 */
#include "os/locks.h"

#include <utility>

namespace ks::os {

bool ConditionVariable::wait(Mutex& mutex, Deadline deadline) {
    // The caller must hold the mutex. Owner and depth are cleared because the next holder counts
    // up from 0; with a depth of 2 left over, its unlock would not free the mutex.
    const platform::ThreadId owner = mutex.owner_.exchange(0, std::memory_order_relaxed);
    const std::uint32_t depth = std::exchange(mutex.depth_, 0);

    std::unique_lock lock(mutex.native_, std::adopt_lock);
    bool woken = true;
    if (deadline == never)
        native_.wait(lock);
    else
        woken = native_.wait_until(lock, std::max(deadline, Deadline())) != std::cv_status::timeout;
    // Keeps the native mutex locked for the caller, after a timeout too.
    lock.release();

    mutex.owner_.store(owner, std::memory_order_relaxed);
    mutex.depth_ = depth;
    return woken;
}

void ReaderWriterLock::acquire_read(Caller caller) {
    std::unique_lock lock(mutex_);
    // Counted apart, as the writer would otherwise wait for itself.
    if (is_writer(caller)) {
        ++writer_reads_;
        return;
    }
    released_.wait(lock, [&] { return writer_depth_ == 0; });
    ++readers_;
}

void ReaderWriterLock::release_read(Caller caller) {
    const std::lock_guard lock(mutex_);
    if (is_writer(caller) && writer_reads_ > 0)
        --writer_reads_;
    else if (readers_ > 0 && --readers_ == 0)
        released_.notify_all();
}

void ReaderWriterLock::acquire_write(Caller caller) {
    std::unique_lock lock(mutex_);
    if (!is_writer(caller))
        released_.wait(lock, [&] { return writer_depth_ == 0 && readers_ == 0; });
    owner_ = caller;
    ++writer_depth_;
}

void ReaderWriterLock::release_write(Caller caller) {
    const std::lock_guard lock(mutex_);
    if (!is_writer(caller) || --writer_depth_ != 0)
        return;
    // A writer still holding one read lock leaves readers_ at 1, which its later release_read
    // lowers.
    readers_ += std::exchange(writer_reads_, 0);
    released_.notify_all();
}

}  // namespace ks::os
