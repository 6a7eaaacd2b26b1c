#include "gfx/vulkan/coherence/page_filter.h"

namespace ks::gfx::vk {

// A page's bit: h = page number times the golden ratio in 32 bits; word h >> 20, bit
// (h >> 14) & 63. Consecutive pages add the multiplier to h.
void PageFilter::add(GuestRange range) {
    if (range.empty())
        return;
    auto h = static_cast<std::uint32_t>(first_page(range) * golden);
    for (std::uint64_t page = first_page(range); page <= last_page(range); ++page, h += golden)
        bits_[h >> 20] |= std::uint64_t{1} << ((h >> 14) & 63);
}

bool PageFilter::may_touch(GuestRange range) const {
    if (!answers(range))
        return !range.empty();
    auto h = static_cast<std::uint32_t>(first_page(range) * golden);
    for (std::uint64_t page = first_page(range); page <= last_page(range); ++page, h += golden)
        if (bits_[h >> 20] & (std::uint64_t{1} << ((h >> 14) & 63)))
            return true;
    return false;
}

}  // namespace ks::gfx::vk
