/*
 * Records first hand-overs in a fixed, open-addressed hash table of atomic slots. put claims a
 * slot's key by compare-and-swap and then publishes its value; find walks the same probe sequence
 * and treats a key without a value as absent. No slot is ever freed, and both sides rely on that.
 */
#include "gfx/vulkan/stages/desc/handover_log.h"

#include <utility>

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15;
// A slot that holds a key whose value is not yet stored reads as this.
constexpr std::uint64_t unwritten = ~0ull;

std::uint64_t stored_key(std::uint64_t key) { return key == 0 ? 1 : key; }

}  // namespace

const char* handover_source_name(HandoverSource source) {
    switch (source) {
    case HandoverSource::program_set: return "nvnProgramSetShaders";
    case HandoverSource::container_scan: return "the container scan";
    case HandoverSource::preparation: return "the preparation";
    }
    return "?";
}

HandoverLog::HandoverLog() : slots_(std::make_unique<std::array<Slot, entry_count>>()) {
    for (Slot& slot : *slots_)
        slot.value.store(unwritten, std::memory_order_relaxed);
}

// The product wraps at 64 bits and the shift keeps its top 16, so the result is 0 to 65535, one
// for each entry. Key 1 lands at 0x9E37, slot 40503.
std::size_t HandoverLog::home(std::uint64_t key) { return (key * golden) >> 48; }

bool HandoverLog::put(std::uint64_t key, HandoverSource source, std::uint32_t frame) {
    const std::uint64_t wanted = stored_key(key);
    for (std::size_t probe = 0; probe < most_probes; ++probe) {
        Slot& slot = (*slots_)[(home(key) + probe) % entry_count];
        std::uint64_t seen = 0;
        // A failed exchange puts the slot's present key into `seen`, which then tells a duplicate
        // from a collision.
        if (slot.key.compare_exchange_strong(seen, wanted, std::memory_order_acq_rel)) {
            // Frame 5 from the preparation packs as 0x0000000500000002. No source is 0xffffffff,
            // so a packed value cannot equal `unwritten`.
            slot.value.store(std::uint64_t(frame) << 32 | std::to_underlying(source),
                             std::memory_order_release);
            return true;
        }
        if (seen == wanted)
            return false;
    }
    return false;
}

std::optional<HandoverLog::Entry> HandoverLog::find(std::uint64_t key) const {
    const std::uint64_t wanted = stored_key(key);
    for (std::size_t probe = 0; probe < most_probes; ++probe) {
        const Slot& slot = (*slots_)[(home(key) + probe) % entry_count];
        const std::uint64_t seen = slot.key.load(std::memory_order_acquire);
        // put would have taken this free slot, so the key cannot lie further along.
        if (seen == 0)
            return std::nullopt;
        if (seen != wanted)
            continue;
        const std::uint64_t value = slot.value.load(std::memory_order_acquire);
        if (value == unwritten)
            return std::nullopt;  // its writer is between its two stores
        return Entry{static_cast<std::uint32_t>(value >> 32),
                     static_cast<HandoverSource>(value & 0xffffffff)};
    }
    return std::nullopt;
}

}  // namespace ks::gfx::vk
