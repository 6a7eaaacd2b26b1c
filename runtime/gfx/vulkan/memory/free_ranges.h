// The free ranges of one memory block: sorted by offset, never adjacent, taken first fit at an
// alignment and merged with their neighbours when given back. Pure arithmetic, no device.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ks::gfx::vk {

struct FreeRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const { return offset + size; }
    bool operator==(const FreeRange&) const = default;
};

class FreeRanges {
public:
    explicit FreeRanges(std::uint64_t size) {
        if (size != 0)
            ranges_.push_back({0, size});
    }

    // The aligned offset of `size` bytes in the first range that holds them; the bytes before and
    // after stay free. Nothing when no range holds them.
    std::optional<std::uint64_t> take(std::uint64_t size, std::uint64_t alignment);

    // The list grows as it must, so no freed byte is ever lost.
    void give(std::uint64_t offset, std::uint64_t size);

    const std::vector<FreeRange>& ranges() const { return ranges_; }
    std::uint64_t free_bytes() const;

private:
    std::vector<FreeRange> ranges_;
};

}  // namespace ks::gfx::vk
