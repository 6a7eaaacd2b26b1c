// A thing that several threads may ask for and that is made exactly once: a stage, a pipeline
// library, a pipeline. The first thread to ask makes it on its own stack; the others wait for it,
// and a job that finds it begun does nothing. Each cell has its own state and its own wait, so no
// table lock is held while anything is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/word_wait.h"

namespace ks::gfx::vk {

enum class MadeHow : std::uint8_t { found = 0, made = 1, waited = 2 };

template <class T>
class MakeOnce {
public:
    enum State : std::uint32_t { queued = 0, being_made = 1, done = 2 };

    // The value, made here by `make()` when nobody has begun it. When another thread is making it,
    // `before_wait()` is called once and what it returns is kept while this thread waits.
    template <class Make, class BeforeWait>
    std::pair<const T&, MadeHow> get(Make&& make, BeforeWait&& before_wait) {
        std::uint32_t seen = state_.load(std::memory_order_acquire);
        if (seen == done)
            return {*value_, MadeHow::found};
        if (seen == queued && claim()) {
            finish(make());
            return {*value_, MadeHow::made};
        }
        [[maybe_unused]] auto note = before_wait();
        return {wait(), MadeHow::waited};
    }

    template <class Make>
    std::pair<const T&, MadeHow> get(Make&& make) {
        return get(std::forward<Make>(make), [] { return 0; });
    }

    // Takes the making on: false when another thread has begun or finished it.
    bool claim() {
        std::uint32_t expected = queued;
        return state_.compare_exchange_strong(expected, being_made, std::memory_order_acq_rel);
    }

    // Only the thread whose claim succeeded finishes, once.
    void finish(T value) {
        value_.emplace(std::move(value));
        state_.store(done, std::memory_order_release);
        platform::wake_all(state_);
    }

    // Waits until whoever claimed it has finished.
    const T& wait() {
        for (std::uint32_t seen = state_.load(std::memory_order_acquire); seen != done;
             seen = state_.load(std::memory_order_acquire))
            platform::wait_while(state_, seen);
        return *value_;
    }

    State state() const { return static_cast<State>(state_.load(std::memory_order_acquire)); }

    // Null until done.
    const T* value() const { return state() == done ? &*value_ : nullptr; }

private:
    platform::WaitWord state_{queued};
    std::optional<T> value_;
};

}  // namespace ks::gfx::vk
