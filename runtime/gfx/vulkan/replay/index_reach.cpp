/*
 * Measures how far the buffer holding an address extends past it, from remembered answers where
 * they still match the registry.
 */
#include "gfx/vulkan/replay/index_reach.h"

namespace ks::gfx::vk {

std::uint64_t IndexReach::operator()(std::uint64_t address) {
    if (address == 0)
        return 0;
    for (const Answer& answer : answers_) {
        if (answer.address == address && memory_.nvn_pool_matches(answer.buffer))
            return answer.buffer.range.address + answer.buffer.range.size - address;
    }
    const std::optional<MemoryRegistry::Buffer> holder = memory_.nvn_pool_find_containing(address);
    if (!holder)
        return 0;
    const std::uint64_t reach = holder->range.address + holder->range.size - address;
    if (reach > longest_)
        return 0;
    // Refused reaches are not remembered; after sixteen stored answers, the next replaces the
    // oldest.
    answers_[next_++ % remembered] = {address, *holder};
    return reach;
}

}  // namespace ks::gfx::vk
