// The lifted functions, found by guest address for indirect calls and by host address for reports.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/game_library.h"

namespace ks::core {

class FunctionTable {
public:
    explicit FunctionTable(std::span<const FnEntry> functions = {});

    // The function that starts exactly at `address`, or null.
    GuestFunction find(GuestAddress address) const { return hash_[slot_of(address)].fn; }

    // The guest address of the function that holds a host code address, or 0.
    GuestAddress containing(std::uintptr_t host_address) const {
        return entry_holding(host_address).addr;
    }
    // Its entry: the guest address and where its host code starts; empty for none.
    FnEntry entry_holding(std::uintptr_t host_address) const;

    // A function with landing pads runs in its resume entry, which `containing` must know too.
    // `functions` is what the table was made from. No guest code may be running.
    void add_resume_entries(std::span<const FnEntry> functions, std::span<const NroResume> entries);

    std::span<const FnEntry> in_host_order() const { return host_order_; }

private:
    // The slot that holds `address`, or the empty one where it would go.
    std::size_t slot_of(GuestAddress address) const {
        constexpr std::uint64_t golden_ratio = 0x9E3779B97F4A7C15;
        std::size_t slot = ((address >> 2) * golden_ratio >> 40) & mask_;
        while (hash_[slot].addr != address && hash_[slot].addr != 0) [[unlikely]]
            slot = (slot + 1) & mask_;
        return slot;
    }

    std::vector<FnEntry> hash_;  // at most half full
    std::size_t mask_;
    std::vector<FnEntry> host_order_;
    std::vector<FnEntry> resume_entries_;  // in host order as well; never called
    std::uintptr_t host_end_ = 0;          // of the module that holds the functions
};

inline std::uintptr_t host_address_of(const FnEntry& entry) {
    return reinterpret_cast<std::uintptr_t>(entry.fn);
}

// Of the bound game library.
FunctionTable& function_table();

}  // namespace ks::core
