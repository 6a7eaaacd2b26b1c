// How many bytes of indices the GPU may read from an address: up to the end of the smallest buffer
// of the game's that holds it. An indirect draw whose records the GPU reads binds that much, for
// the records may name any index in it, so a reach longer than one range of the stream ring counts
// as none and the records are read on the CPU. The last sixteen answers are remembered, each for as
// long as its buffer stays where it was.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/common/memory_registry.h"

namespace ks::gfx::vk {

class IndexReach {
public:
    static constexpr std::size_t remembered = 16;

    // `longest`: the most bytes the reach may have.
    IndexReach(const MemoryRegistry& memory, std::uint64_t longest)
        : memory_(memory), longest_(longest) {}

    // 0 where no buffer holds the address, or the reach is too long.
    std::uint64_t operator()(std::uint64_t address);

private:
    struct Answer {
        std::uint64_t address = 0;
        MemoryRegistry::Buffer buffer{};
    };

    const MemoryRegistry& memory_;
    const std::uint64_t longest_;
    std::array<Answer, remembered> answers_{};
    std::size_t next_ = 0;
};

}  // namespace ks::gfx::vk
