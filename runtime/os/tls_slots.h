// The thread-local slots that the game allocates at run time, each with its destructor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "core/guest.h"

namespace ks::os {

class TlsSlots {
public:
    // Slot numbers are taken modulo this.
    static constexpr std::uint32_t count = 64;

    // One thread's values. Each remembers the allocation of its slot that it was set under, so a
    // slot that is allocated anew is empty on every thread without any thread being told.
    struct Value {
        std::uint64_t value;
        std::uint32_t generation;
    };
    using Values = std::array<Value, count>;

    // The lowest free slot.
    std::optional<std::uint32_t> allocate(core::GuestAddress destructor);
    void free(std::uint32_t slot);

    std::uint64_t get(const Values& values, std::uint32_t slot) const;
    void set(Values& values, std::uint32_t slot, std::uint64_t value) const;

    // 0 when the slot has none or is free.
    core::GuestAddress destructor(std::uint32_t slot) const;

private:
    struct Slot {
        std::atomic<bool> in_use;
        std::atomic<std::uint32_t> generation;
        std::atomic<core::GuestAddress> destructor;
    };

    std::array<Slot, count> slots_{};
};

}  // namespace ks::os
