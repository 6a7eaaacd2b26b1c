#include "platform/word_wait.h"

#include <algorithm>

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

static_assert(sizeof(WaitWord) == sizeof(std::uint32_t) && WaitWord::is_always_lock_free);

void* address_of(const WaitWord& word) { return const_cast<WaitWord*>(&word); }

// False only when the time ran out.
bool wait_on(const WaitWord& word, std::uint32_t seen, DWORD milliseconds) {
    return WaitOnAddress(address_of(word), &seen, sizeof seen, milliseconds) ||
           GetLastError() != ERROR_TIMEOUT;
}

}  // namespace

void wait_while(const WaitWord& word, std::uint32_t seen) { wait_on(word, seen, INFINITE); }

bool wait_while_until(const WaitWord& word, std::uint32_t seen, Clock::time_point deadline) {
    const Nanoseconds left = deadline - Clock::now();
    if (left <= Nanoseconds::zero())
        return false;
    // Rounded up, so that a wait never ends before its deadline; longer than a DWORD of
    // milliseconds holds is in steps.
    constexpr std::chrono::milliseconds longest(INFINITE - 1);
    const auto milliseconds = std::min(std::chrono::ceil<std::chrono::milliseconds>(left), longest);
    return wait_on(word, seen, static_cast<DWORD>(milliseconds.count())) || Clock::now() < deadline;
}

void wake_one(WaitWord& word) { WakeByAddressSingle(address_of(word)); }
void wake_all(WaitWord& word) { WakeByAddressAll(address_of(word)); }

}  // namespace ks::platform
