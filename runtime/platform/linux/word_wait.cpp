/*
 * Blocks threads on a 32-bit word through the futex system call. The kernel compares the word with
 * `seen` as it queues the waiter, so a change made just before the sleep ends the wait at once
 * rather than being missed. Waits may return early, so callers must check the word again.
 */
#include "platform/word_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace ks::platform {
namespace {

static_assert(sizeof(WaitWord) == sizeof(std::uint32_t) && WaitWord::is_always_lock_free);

auto* address_of(const WaitWord& word) {
    return reinterpret_cast<std::uint32_t*>(const_cast<WaitWord*>(&word));
}

// False only when the time ran out; a change, a wake-up or a signal all return true.
bool futex_wait(const WaitWord& word, std::uint32_t seen, const timespec* limit) {
    return syscall(SYS_futex, address_of(word), FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0) == 0 ||
           errno != ETIMEDOUT;
}

void futex_wake(WaitWord& word, int waiters) {
    syscall(SYS_futex, address_of(word), FUTEX_WAKE_PRIVATE, waiters, nullptr, nullptr, 0);
}

}  // namespace

void wait_while(const WaitWord& word, std::uint32_t seen) { futex_wait(word, seen, nullptr); }

bool wait_while_until(const WaitWord& word, std::uint32_t seen, Clock::time_point deadline) {
    const Nanoseconds left = deadline - Clock::now();
    // The kernel rejects a negative limit with EINVAL, which futex_wait would report as true.
    if (left <= Nanoseconds::zero())
        return false;
    // FUTEX_WAIT takes a relative limit: 2.5 s left becomes tv_sec 2 and tv_nsec 500000000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec limit{.tv_sec = static_cast<time_t>(seconds.count()),
                         .tv_nsec = static_cast<long>((left - seconds).count())};
    return futex_wait(word, seen, &limit);
}

void wake_one(WaitWord& word) { futex_wake(word, 1); }
void wake_all(WaitWord& word) { futex_wake(word, INT_MAX); }

}  // namespace ks::platform
