/*
 * Finds functions by guest address in an open-addressed hash, and by host code address in sorted
 * arrays. The constructor fills the hash and one array from the same list; add_resume_entries
 * fills a second array that only the host lookup searches. That lookup takes the nearest start at
 * or below the address, within two bounds.
 */
#include "core/function_table.h"

#include <algorithm>
#include <bit>

#include "platform/library.h"

namespace ks::core {
namespace {

constexpr std::size_t fewest_slots = 1024;

// The table does not know where a function ends: an address this far past the start of the
// function below it at most is taken to be in it.
constexpr std::uintptr_t longest_function = 0x3FFFFF;

FnEntry last_at_or_below(std::span<const FnEntry> host_order, std::uintptr_t host_address) {
    const auto after = std::ranges::upper_bound(host_order, host_address, {}, host_address_of);
    return after != host_order.begin() ? after[-1] : FnEntry{};
}

}  // namespace

// Doubling before rounding up keeps at least half the slots empty, so the probe in slot_of ends:
// 1500 functions give 3000, then 4096 slots.
FunctionTable::FunctionTable(std::span<const FnEntry> functions)
    : hash_(std::bit_ceil(std::max(fewest_slots, 2 * functions.size()))),
      mask_(hash_.size() - 1),
      host_order_(functions.begin(), functions.end()) {
    for (const FnEntry& entry : functions) {
        if (FnEntry& slot = hash_[slot_of(entry.addr)]; slot.addr == 0)
            slot = entry;
    }
    std::ranges::sort(host_order_, {}, host_address_of);
    // host_end_ stays 0, so entry_holding finds nothing.
    if (functions.empty())
        return;
    for (const platform::Module& module : platform::loaded_modules()) {
        if (module.holds(host_address_of(host_order_.back())))
            host_end_ = module.base + module.size;
    }
}

void FunctionTable::add_resume_entries(std::span<const FnEntry> functions,
                                       std::span<const NroResume> entries) {
    // The pads of one function are neighbours.
    for (const NroResume& entry : entries) {
        // Needs `functions` sorted by guest address: the last start at or below the pad is its
        // function.
        const auto after = std::ranges::upper_bound(functions, entry.lp, {}, &FnEntry::addr);
        if (after == functions.begin() ||
            (!resume_entries_.empty() && resume_entries_.back().addr == after[-1].addr))
            continue;
        resume_entries_.push_back({after[-1].addr, std::bit_cast<GuestFunction>(entry.fn)});
    }
    std::ranges::sort(resume_entries_, {}, host_address_of);
}

FnEntry FunctionTable::entry_holding(std::uintptr_t host_address) const {
    if (host_address >= host_end_)
        return {};
    // A table with nothing below yields host address 0 and loses; of two real entries the higher
    // start is the nearer.
    const FnEntry entry =
        std::ranges::max(last_at_or_below(host_order_, host_address),
                         last_at_or_below(resume_entries_, host_address), {}, host_address_of);
    return entry.addr != 0 && host_address - host_address_of(entry) <= longest_function ? entry
                                                                                        : FnEntry{};
}

}  // namespace ks::core
