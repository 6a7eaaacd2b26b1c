// A quick answer to "may a compute buffer lie here?": one bit for many 4 KB pages, set for every
// page of every live and kept buffer. All bits clear over a range prove that no buffer touches
// it; a set bit proves nothing. Ranges of more than 17 pages are not asked.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/vulkan/coherence/coherence_gpu.h"

namespace ks::gfx::vk {

class PageFilter {
public:
    static constexpr std::uint64_t most_pages = 17;

    void clear() { bits_.fill(0); }
    void add(GuestRange range);
    // False only when no page of the range was added since the last clear.
    bool may_touch(GuestRange range) const;
    // Whether the filter can answer for the range at all.
    static bool answers(GuestRange range) {
        return !range.empty() && last_page(range) - first_page(range) < most_pages;
    }

private:
    static constexpr std::uint32_t golden = 0x9E3779B1u;
    static std::uint64_t first_page(GuestRange range) { return range.address >> 12; }
    static std::uint64_t last_page(GuestRange range) { return (range.end() - 1) >> 12; }

    std::array<std::uint64_t, 4096> bits_{};
};

}  // namespace ks::gfx::vk
