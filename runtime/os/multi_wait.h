// Waiting for the first of several events. A thread's end is an event too.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "core/guest.h"
#include "os/waitables.h"

namespace ks::os {

class MultiWait;

// Ties one event to the multi-waits that it is linked into.
class MultiWaitHolder {
public:
    void reset(core::GuestAddress address, const Event& event);
    void link(MultiWait& multi_wait);

    // Takes it out of every multi-wait, however often it was linked.
    void unlink();

    core::GuestAddress address() const { return address_; }
    bool is_ready() const;

    std::uint64_t user_data() const { return user_data_; }
    void set_user_data(std::uint64_t data) { user_data_ = data; }

private:
    std::atomic<core::GuestAddress> address_ = 0;
    std::atomic<const Event*> event_ = nullptr;
    std::atomic<std::uint64_t> user_data_ = 0;

    std::mutex mutex_;  // taken before a multi-wait's
    std::vector<MultiWait*> linked_into_;
};

// Neither wait takes the event: an automatic one stays signalled.
class MultiWait {
public:
    void reset();

    // The first ready holder in the order of linking, or null.
    const MultiWaitHolder* try_wait_any();

    // Looks once a millisecond, which keeps signalling an event free of any work for multi-waits.
    const MultiWaitHolder& wait_any();

private:
    friend class MultiWaitHolder;
    void add(const MultiWaitHolder& holder);
    void remove(const MultiWaitHolder& holder);

    std::mutex mutex_;
    std::vector<const MultiWaitHolder*> holders_;
};

}  // namespace ks::os
