// The host's side of what the game's threads wait for: events, semaphores and message queues.
// Every wait returns false when its deadline passed first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "os/deadline.h"

namespace ks::os {

// nn::os::EventClearMode. An automatic event lets one waiter through for each signal.
enum class ClearMode : std::int32_t { manual = 0, automatic = 1 };

class Event {
public:
    void reset(bool signalled, ClearMode mode);
    void signal();
    void clear();
    bool wait(Deadline deadline = never);

    // Looks without taking it.
    bool is_signalled() const { return signalled_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> signalled_ = false;  // changed only under the mutex
    ClearMode mode_ = ClearMode::manual;
};

class Semaphore {
public:
    void reset(std::int32_t count, std::int32_t maximum);
    bool acquire(Deadline deadline = never);

    // What would pass the maximum is lost.
    void release(std::int32_t count);

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::int32_t count_ = 0;
    std::int32_t maximum_ = 0;
};

class MessageQueue {
public:
    using Message = std::uint64_t;

    // Empties it. It has room for one message at least.
    void reset(std::size_t capacity);

    bool send(Message message, Deadline deadline = never);

    // Puts the message in front of all others.
    bool jam(Message message, Deadline deadline = never);

    std::optional<Message> receive(Deadline deadline = never);

private:
    enum class End { front, back };
    bool put(Message message, End end, Deadline deadline);

    std::mutex mutex_;
    std::condition_variable has_room_;
    std::condition_variable has_message_;
    std::vector<Message> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace ks::os
