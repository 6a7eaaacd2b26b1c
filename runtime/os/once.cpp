/*
 * Runs guest functions once per flag and lets other threads wait until the running one is
 * finished. A flag goes from untouched to running to done, and the thread that makes the first
 * step calls the function. Each call is listed while it runs, so that when an exception unwinds
 * past it, abandon_unwound_once_calls can make its flag untouched again and another caller can
 * try.
 */
#include "os/once.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/guest_call.h"
#include "os/handlers.h"

namespace ks::os {
namespace {

// The one-time functions that are running now. They are kept here and not in their handlers'
// frames, which an exception drops without running destructors.
class RunningCalls {
public:
    // `reset` knows the width of the flag, which is 32 or 64 bits, so one list serves both kinds.
    struct Call {
        const Ctx* context;
        GuestAddress stack_pointer;
        void* flag;
        void (*reset)(void* flag);
    };

    void begin(const Call& call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }

    // The flag is enough to find the call, since only one thread at a time can have it running.
    void end(const void* flag) {
        const std::lock_guard lock(mutex_);
        std::erase_if(calls_, [&](const Call& call) { return call.flag == flag; });
    }

    // Stacks grow downwards: a pad at or above a call's stack pointer lies outside that call.
    void abandon_unwound(const Ctx& c) {
        // The context's stack pointer must already be that of the landing pad. A call begun at
        // 0x8000 is dropped for a pad at 0x8040, but kept for one at 0x7f00, which lies inside it.
        const std::lock_guard lock(mutex_);
        std::erase_if(calls_, [&](const Call& call) {
            if (call.context != &c || call.stack_pointer > c.x[core::stack_pointer])
                return false;
            call.reset(call.flag);
            return true;
        });
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

RunningCalls& running_calls() {
    // Never destroyed, so threads that still run while the process exits can go on using it.
    [[clang::no_destroy]] static RunningCalls calls;
    return calls;
}

template <class Flag>
void run_once(Ctx& c, Flag& flag, Flag done, GuestAddress function, std::uint64_t argument) {
    constexpr Flag untouched = 0;
    constexpr Flag running = 1;
    const std::atomic_ref state(flag);
    for (;;) {
        // Acquire order makes the function's writes visible to a caller that finds the flag done.
        Flag seen = state.load(std::memory_order_acquire);
        if (seen == done)
            return;
        if (seen == untouched && state.compare_exchange_strong(seen, running))
            break;
        std::this_thread::yield();
    }

    const auto reset = [](void* word) { std::atomic_ref(*static_cast<Flag*>(word)) = untouched; };
    running_calls().begin({&c, c.x[core::stack_pointer], &flag, reset});
    core::call_guest(c, function, argument);
    // Taken off the list before the flag is done; an entry left behind would let a later unwind
    // reset a finished flag.
    running_calls().end(&flag);
    state = done;
}

void call_once(Ctx& c, std::uint64_t& flag, std::uint64_t argument, GuestAddress function) {
    constexpr std::uint64_t done = ~std::uint64_t{0};
    run_once(c, flag, done, function, argument);
}

int pthread_once(Ctx& c, std::uint32_t& flag, GuestAddress function) {
    constexpr std::uint32_t done = 2;
    run_once(c, flag, done, function, guest_address(&flag));
    return 0;
}

constexpr host_handler_entry handlers[] = {
    {"std::__1::__call_once", handler<call_once>},
    {"pthread_once", handler<pthread_once>},
};

}  // namespace

void abandon_unwound_once_calls(const Ctx& c) { running_calls().abandon_unwound(c); }

core::HandlerTable once_handlers() { return handlers; }

}  // namespace ks::os
