/*
 * Hands out slots shared by all threads, while the caller passes in the values of one thread.
 * Allocation raises a slot's generation, and a value stored under another generation reads as 0.
 */
#include "os/tls_slots.h"

namespace ks::os {

std::optional<std::uint32_t> TlsSlots::allocate(core::GuestAddress destructor) {
    for (std::uint32_t number = 0; number < count; ++number) {
        Slot& slot = slots_[number];
        // The exchange tests and claims in one step, so two threads cannot both get the slot.
        if (!slot.in_use.exchange(true)) {
            ++slot.generation;
            slot.destructor = destructor;
            return number;
        }
    }
    return std::nullopt;
}

void TlsSlots::free(std::uint32_t slot) {
    // Cleared before in_use, or a thread that took the slot at once could lose its new destructor.
    slots_[slot % count].destructor = 0;
    slots_[slot % count].in_use = false;
}

std::uint64_t TlsSlots::get(const Values& values, std::uint32_t slot) const {
    const Value& stored = values[slot % count];
    return stored.generation == slots_[slot % count].generation ? stored.value : 0;
}

void TlsSlots::set(Values& values, std::uint32_t slot, std::uint64_t value) const {
    values[slot % count] = {value, slots_[slot % count].generation};
}

core::GuestAddress TlsSlots::destructor(std::uint32_t slot) const {
    return slots_[slot % count].destructor;
}

}  // namespace ks::os
