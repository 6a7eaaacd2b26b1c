/*
 * Turns the guest's wishes into host terms. Placement holds what a thread asked for, and
 * ConsoleCores maps it to host priorities and processor masks. The model is built once, on first
 * use, and does not change afterwards, so threads can read it without a lock.
 */
#include "os/scheduling.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "base/env.h"
#include "core/trace.h"

namespace ks::os {
namespace {

using enum platform::Priority;

struct PriorityBand {
    int up_to;
    platform::Priority with_model;
    platform::Priority without;
};

// Sorted by `up_to`, which is inclusive, as the binary search in host_priority needs. Priority 5
// falls in the band up to 8: highest with the model, above_normal without. The INT_MAX band makes
// sure that a search always finds one.
constexpr PriorityBand priority_bands[] = {
    {4, time_critical, highest}, {8, highest, above_normal},       {15, above_normal, above_normal},
    {16, normal, normal},        {27, below_normal, below_normal}, {INT_MAX, lowest, lowest},
};

// A negative core becomes a huge unsigned number here and so counts as not set.
bool has_bit(std::uint64_t mask, unsigned bit) { return bit < 64 && bits(mask, bit, 1); }

ConsoleCores choose_console_cores() {
    if (!env::is_set("KS_OS_CONSOLE_CORES"))
        return {};
    const ConsoleCores cores(platform::process_processors());
    const auto [core0, core1, core2] = cores.masks();
    core::buffered_printf(
        "nn::os: console core model %s (KS_OS_CONSOLE_CORES): host processor masks %llx %llx %llx "
        "for cores 0 1 2\n",
        cores.is_on() ? "ON" : "NOT possible (fewer than 3 usable processors)", core0, core1,
        core2);
    return cores;
}

}  // namespace

void Placement::set_cores(int core, CoreMask mask) {
    core_mask = mask;
    // keep_core changes the mask alone, and default_core ignores the given mask.
    switch (core) {
    case keep_core: break;
    case default_core:
        ideal_core = 0;
        core_mask = 1;
        break;
    case any_core:
        // The ideal core stays if the new mask allows it, else the lowest allowed core takes over:
        // from core 0, mask 0b110 gives core 1.
        if (!has_bit(mask, ideal_core))
            ideal_core = mask != 0 ? std::countr_zero(mask) : 0;
        break;
    default: ideal_core = core;
    }
}

ConsoleCores::ConsoleCores(platform::ProcessorMask usable) {
    for (platform::ProcessorMask& mask : masks_) {
        // From usable 0xFF the cores get 0x80, 0x20 and 0x08. Once `usable` runs out the remaining
        // masks are 0, and a last mask of 0 is what is_on() reads as off.
        mask = std::bit_floor(usable);
        usable &= ~(mask | mask >> 1);
    }
}

platform::Priority ConsoleCores::host_priority(int guest_priority) const {
    const PriorityBand* band =
        std::ranges::lower_bound(priority_bands, guest_priority, {}, &PriorityBand::up_to);
    return is_on() ? band->with_model : band->without;
}

platform::ProcessorMask ConsoleCores::host_processors(CoreMask cores) const {
    if (!is_on())
        return 0;
    platform::ProcessorMask processors = 0;
    for (int core = 0; core < console_core_count; ++core) {
        if (has_bit(cores, core))
            processors |= masks_[core];
    }
    // A mask that names none of cores 0 to 2 falls back to core 0's processor, because 0 would
    // mean no restriction.
    return processors != 0 ? processors : masks_[0];
}

std::optional<int> ConsoleCores::core_of(unsigned processor) const {
    for (int core = 0; is_on() && core < console_core_count; ++core) {
        if (has_bit(masks_[core], processor))
            return core;
    }
    return std::nullopt;
}

const ConsoleCores& os_console_cores() {
    static const ConsoleCores cores = choose_console_cores();
    return cores;
}

}  // namespace ks::os
