// The console's system tick, and the list of the game's code that reads a clock.
#pragma once

#include <cstdint>

#include "core/guest.h"
#include "os/deadline.h"

namespace ks::os {

constexpr std::int64_t tick_frequency = 19'200'000;

std::int64_t system_tick();

// Exact, and rounded towards zero.
constexpr TimeSpan tick_to_time_span(std::int64_t tick) {
    return TimeSpan(static_cast<std::int64_t>(__int128{tick} * std::nano::den / tick_frequency));
}

// Under KS_TICK_CALLERS, prints each of the first 512 callers once.
void clock_caller_log(const char* label, core::GuestAddress caller);

}  // namespace ks::os
