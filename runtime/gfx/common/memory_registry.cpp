/*
 * Keeps one entry per guest object under a shared lock that lookups share and changes hold alone.
 * Lookups return copies, so a found buffer can outlive its entry, and nvn_pool_matches compares it
 * with the table again.
 */
#include "gfx/common/memory_registry.h"

namespace ks::gfx {

nvn_mem_entry MemoryRegistry::nvn_pool_entry(std::uint64_t object) const {
    const std::shared_lock hold(lock_);
    const auto found = entries_.find(object);
    return found != entries_.end() ? found->second : nvn_mem_entry{};
}

void MemoryRegistry::set(std::uint64_t object, const nvn_mem_entry& entry) {
    const std::lock_guard hold(lock_);
    entries_[object] = entry;
}

void MemoryRegistry::remove(std::uint64_t object) {
    const std::lock_guard hold(lock_);
    entries_.erase(object);
}

std::optional<MemoryRegistry::Buffer> MemoryRegistry::nvn_pool_find_containing(
    std::uint64_t address) const {
    std::optional<Buffer> smallest;
    const std::shared_lock hold(lock_);
    for (const auto& [key, entry] : entries_) {
        // The unsigned difference tests both ends at once, as an address below the start wraps to
        // a huge number. Memory 0x1000 with size 0x100 holds 0x10ff, not 0x1100.
        const bool holds = entry.pool != 0 && address - entry.memory < entry.size;
        if (holds && (!smallest || entry.size < smallest->range.size))
            smallest = {key, entry.range()};
    }
    return smallest;
}

bool MemoryRegistry::nvn_pool_matches(const Buffer& buffer) const {
    const nvn_mem_entry entry = nvn_pool_entry(buffer.key);
    return entry.pool != 0 && entry.range() == buffer.range;
}

}  // namespace ks::gfx
