/*
 * Finds a ready event among linked holders by polling. Holders and multi-waits point at each
 * other: linking records both directions, and unlinking goes through the holder's list to clear
 * both. The holder's mutex is always taken first, then the multi-wait's.
 */
#include "os/multi_wait.h"

#include <algorithm>

namespace ks::os {

void MultiWaitHolder::reset(core::GuestAddress address, const Event& event) {
    address_ = address;
    event_ = &event;
    user_data_ = 0;
}

void MultiWaitHolder::link(MultiWait& multi_wait) {
    const std::lock_guard lock(mutex_);
    // A multi-wait is listed here once, even if it gets several entries for this holder, because
    // one remove() drops them all.
    if (std::ranges::count(linked_into_, &multi_wait) == 0)
        linked_into_.push_back(&multi_wait);
    multi_wait.add(*this);
}

void MultiWaitHolder::unlink() {
    const std::lock_guard lock(mutex_);
    for (MultiWait* multi_wait : linked_into_)
        multi_wait->remove(*this);
    linked_into_.clear();
}

bool MultiWaitHolder::is_ready() const {
    // Read once, so that the pointer tested is the one used.
    const Event* event = event_;
    return event && event->is_signalled();
}

void MultiWait::reset() {
    const std::lock_guard lock(mutex_);
    holders_.clear();
}

void MultiWait::add(const MultiWaitHolder& holder) {
    const std::lock_guard lock(mutex_);
    holders_.push_back(&holder);
}

// The last holder takes the place of a removed one.
void MultiWait::remove(const MultiWaitHolder& holder) {
    const std::lock_guard lock(mutex_);
    // Going backwards, the holder moved into the gap has already been checked. Removing A from A,
    // B, A leaves A, B and then B.
    for (std::size_t i = holders_.size(); i-- > 0;) {
        if (holders_[i] == &holder) {
            holders_[i] = holders_.back();
            holders_.pop_back();
        }
    }
}

const MultiWaitHolder* MultiWait::try_wait_any() {
    const std::lock_guard lock(mutex_);
    const auto ready = std::ranges::find_if(holders_, &MultiWaitHolder::is_ready);
    return ready != holders_.end() ? *ready : nullptr;
}

const MultiWaitHolder& MultiWait::wait_any() {
    for (;;) {
        if (const MultiWaitHolder* ready = try_wait_any())
            return *ready;
        // The mutex is free during the sleep, so holders can be linked or unlinked meanwhile.
        platform::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace ks::os
