// From the console's priorities and three cores to the host's priorities and processors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/thread.h"

namespace ks::os {

// Bit n stands for the console's core n.
using CoreMask = std::uint64_t;

constexpr int console_core_count = 3;
constexpr CoreMask available_cores = (1 << console_core_count) - 1;

// Where and how urgently the game wants one of its threads to run.
struct Placement {
    // What the game may give in place of an ideal core.
    static constexpr int any_core = -1;
    static constexpr int default_core = -2;
    static constexpr int keep_core = -3;

    int priority = 16;  // 0 is the highest, 31 the lowest
    int ideal_core = 0;
    CoreMask core_mask = 1;

    void set_cores(int core, CoreMask mask);
};

// The console core model gives each console core one host processor, so that threads which the
// game puts on one core never run at the same time.
class ConsoleCores {
public:
    // Off: threads run anywhere.
    ConsoleCores() = default;

    // Takes the highest processors and skips the one below each, which tends to be its twin on
    // the same physical core. Stays off with fewer than three.
    explicit ConsoleCores(platform::ProcessorMask usable);

    bool is_on() const { return masks_.back() != 0; }
    const auto& masks() const { return masks_; }

    platform::Priority host_priority(int guest_priority) const;

    // 0, which is no restriction, while the model is off.
    platform::ProcessorMask host_processors(CoreMask cores) const;

    std::optional<int> core_of(unsigned processor) const;

private:
    std::array<platform::ProcessorMask, console_core_count> masks_{};
};

// The model of this run, as KS_OS_CONSOLE_CORES asks for it.
const ConsoleCores& os_console_cores();

}  // namespace ks::os
