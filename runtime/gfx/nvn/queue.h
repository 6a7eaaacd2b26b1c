// The host's record of a queue. Every queue feeds the one render thread.
#pragma once

#include <cstdint>

namespace ks::nvn {

// What its submissions would have taken of the queue's memory.
struct nvn_queue {
    std::uint64_t command_memory_used = 0;
    std::uint64_t control_memory_used = 0;
    std::uint64_t compute_memory_used = 0;
};

}  // namespace ks::nvn
