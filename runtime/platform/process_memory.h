// How much memory this process holds, for progress lines that run for minutes.
#pragma once

#include <cstdint>

namespace ks::platform {

struct ProcessMemory {
    std::uint64_t private_bytes = 0;  // resident memory that no other process shares
    std::uint64_t working_set = 0;    // all resident memory
};

// Zero where the system does not say.
ProcessMemory process_memory();

}  // namespace ks::platform
