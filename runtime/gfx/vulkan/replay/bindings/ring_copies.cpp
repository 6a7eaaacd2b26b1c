/*
 * Remembers at which offset a range of memory was already copied, so that the copy can be found
 * again. An entry answers only for its exact address and size and while the restart count is the
 * one it was added with.
 */
#include "gfx/vulkan/replay/bindings/ring_copies.h"

#include <algorithm>

namespace ks::gfx::vk {

std::optional<std::uint64_t> RingCopies::find(std::uint64_t address, std::uint64_t size,
                                              std::uint64_t restarts) const {
    const auto found = copies_.find({address, size});
    if (found == copies_.end() || found->second.restarts != restarts)
        return std::nullopt;
    return found->second.offset;
}

bool RingCopies::add(std::uint64_t address, std::uint64_t size, std::uint64_t restarts,
                     std::uint64_t offset) {
    // A full table is emptied and the new entry still goes in; false tells the caller that the
    // others were lost.
    const bool room = copies_.size() < most;
    if (!room)
        forget_all();
    copies_[{address, size}] = {restarts, offset};
    lowest_ = std::min(lowest_, address);
    highest_ = std::max(highest_, address + size);
    return room;
}

void RingCopies::forget_all() {
    copies_.clear();
    lowest_ = ~0ull;
    highest_ = 0;
}

void RingCopies::forget(std::uint64_t address, std::uint64_t length) {
    if (!by_range_ || address == 0 || length == 0)
        return forget_all();
    const std::uint64_t end = address + length;
    // The bounds only widen until everything is forgotten, so they may cover too much but never
    // miss an entry.
    if (copies_.empty() || end <= lowest_ || address >= highest_)
        return;
    std::erase_if(copies_, [&](const auto& entry) {
        const Key& key = entry.first;
        return key.address < end && address < key.address + key.size;
    });
}

}  // namespace ks::gfx::vk
