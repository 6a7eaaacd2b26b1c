// The game's random bytes, which KS_FIXED_SEED makes the same from run to run.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "base/result.h"
#include "base/split_mix.h"
#include "core/guest.h"
#include "platform/random.h"

namespace ks::os {

// Shared by all threads: the bytes depend on the order of the calls.
class SeededStream {
public:
    explicit SeededStream(std::uint64_t seed);

    // Returns the number of this call, from 1.
    std::uint64_t fill(std::span<std::uint8_t> buffer);

private:
    std::mutex mutex_;
    SplitMix64 generator_;
    std::uint64_t calls_ = 0;
};

// Fills the buffer from the run's seeded stream. False without KS_FIXED_SEED: the caller then
// asks the system.
bool fixed_seed_bytes(std::span<std::uint8_t> buffer, const char* label, core::GuestAddress caller);

// Fills the buffer from the system's cryptographic generator, `generate`, asked for at most 256 MB
// at a time; stops at its first failure.
using RandomSource = Result<> (*)(std::span<std::uint8_t> buffer);
Result<> system_random_bytes(std::span<std::uint8_t> buffer,
                             RandomSource generate = platform::random_bytes);

}  // namespace ks::os
