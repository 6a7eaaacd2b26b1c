// main.npdm, the program's meta data, of which the host needs the first 32 bytes.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace ks::boot {

struct ProgramMeta {
    std::uint8_t main_priority;
    std::uint8_t default_core;
    std::uint32_t main_stack_size;
};

Result<ProgramMeta> parse_program_meta(ByteView file);

}  // namespace ks::boot
