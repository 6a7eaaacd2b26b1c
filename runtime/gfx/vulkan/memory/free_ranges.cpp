/*
 * Keeps one block's free space as a sorted list: `take` carves an aligned piece out of the first
 * range that can hold it, and `give` puts a piece back and joins it to the free ranges it touches.
 */
#include "gfx/vulkan/memory/free_ranges.h"

#include <algorithm>

namespace ks::gfx::vk {

// A range {100, 400} asked for 128 bytes at alignment 256 gives 256 and leaves {100, 156} and
// {384, 116}.
std::optional<std::uint64_t> FreeRanges::take(std::uint64_t size, std::uint64_t alignment) {
    for (auto range = ranges_.begin(); range != ranges_.end(); ++range) {
        const std::uint64_t start = (range->offset + alignment - 1) / alignment * alignment;
        const std::uint64_t end = range->end();
        if (start + size > end)
            continue;
        const bool gap = start > range->offset;
        const bool rest = start + size < end;
        if (!gap && !rest) {
            ranges_.erase(range);
        } else if (!gap) {
            *range = {start + size, end - start - size};
        } else if (!rest) {
            range->size = start - range->offset;
        } else {
            // Shrunk before the insert, which may move the list's storage and leave `range`
            // dangling.
            range->size = start - range->offset;
            ranges_.insert(range + 1, FreeRange{start + size, end - start - size});
        }
        return start;
    }
    return std::nullopt;
}

// The bytes must not be free already. With {0, 64} and {128, 64} free, giving back 64 bytes at 64
// joins both sides into {0, 192}.
void FreeRanges::give(std::uint64_t offset, std::uint64_t size) {
    const auto next = std::ranges::lower_bound(ranges_, offset, {}, &FreeRange::offset);
    const bool joins_before = next != ranges_.begin() && std::prev(next)->end() == offset;
    const bool joins_after = next != ranges_.end() && next->offset == offset + size;
    if (joins_before) {
        const auto before = std::prev(next);
        before->size += size;
        if (joins_after) {
            before->size += next->size;
            ranges_.erase(next);
        }
    } else if (joins_after) {
        next->offset = offset;
        next->size += size;
    } else {
        ranges_.insert(next, FreeRange{offset, size});
    }
}

std::uint64_t FreeRanges::free_bytes() const {
    std::uint64_t bytes = 0;
    for (const FreeRange& range : ranges_)
        bytes += range.size;
    return bytes;
}

}  // namespace ks::gfx::vk
