/*
 * Implements the three waitable objects in one pattern: a mutex guards the state, and a wait
 * sleeps on a condition variable until its predicate holds or its deadline passes. The waiter
 * changes the state under the same lock that it tested it under, so no two threads take the same
 * signal, count or message.
 */
#include "os/waitables.h"

#include <algorithm>

namespace ks::os {

void Event::reset(bool signalled, ClearMode mode) {
    const std::lock_guard lock(mutex_);
    signalled_ = signalled;
    mode_ = mode;
}

void Event::signal() {
    std::unique_lock lock(mutex_);
    signalled_ = true;
    lock.unlock();
    // Wakes everyone even in automatic mode; there the first to get the lock clears the signal,
    // and the rest go back to sleep.
    changed_.notify_all();
}

void Event::clear() {
    const std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::wait(Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!wait_until(changed_, lock, deadline, [&] { return is_signalled(); }))
        return false;
    if (mode_ == ClearMode::automatic)
        signalled_ = false;
    return true;
}

void Semaphore::reset(std::int32_t count, std::int32_t maximum) {
    const std::lock_guard lock(mutex_);
    count_ = count;
    maximum_ = maximum;
}

bool Semaphore::acquire(Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!wait_until(released_, lock, deadline, [&] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

void Semaphore::release(std::int32_t count) {
    std::unique_lock lock(mutex_);
    if (count > 0 && count_ < maximum_)
        count_ = std::min<std::int64_t>(std::int64_t{count_} + count, maximum_);
    lock.unlock();
    if (count == 1)
        released_.notify_one();
    else
        released_.notify_all();
}

void MessageQueue::reset(std::size_t capacity) {
    const std::lock_guard lock(mutex_);
    // At least one element, because put and receive take positions modulo the size.
    ring_.assign(std::max<std::size_t>(capacity, 1), 0);
    head_ = count_ = 0;
    // Senders that were blocked on a full queue, or came before the first reset, find room now.
    has_room_.notify_all();
}

bool MessageQueue::send(Message message, Deadline deadline) {
    return put(message, End::back, deadline);
}

bool MessageQueue::jam(Message message, Deadline deadline) {
    return put(message, End::front, deadline);
}

bool MessageQueue::put(Message message, End end, Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!wait_until(has_room_, lock, deadline, [&] { return count_ < ring_.size(); }))
        return false;
    // Stepping back adds the size first, since head_ is unsigned: with 4 places and head_ at 0, a
    // jam writes to place 3. The next send then goes to (3 + 1) % 4 = 0.
    if (end == End::front)
        head_ = (head_ + ring_.size() - 1) % ring_.size();
    ring_[end == End::front ? head_ : (head_ + count_) % ring_.size()] = message;
    ++count_;
    lock.unlock();
    has_message_.notify_one();
    return true;
}

std::optional<MessageQueue::Message> MessageQueue::receive(Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!wait_until(has_message_, lock, deadline, [&] { return count_ > 0; }))
        return std::nullopt;
    const Message message = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    lock.unlock();
    has_room_.notify_one();
    return message;
}

}  // namespace ks::os
