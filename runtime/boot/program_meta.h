// main.npdm, the program's meta data, of which the host needs the first 48 bytes: the main
// thread's place and stack, and the program's name, which tells the host which game it runs.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace ks::boot {

struct ProgramMeta {
    std::uint8_t main_priority;
    std::uint8_t default_core;
    std::uint32_t main_stack_size;
    std::string name;  // empty when the file ends before it
};

Result<ProgramMeta> parse_program_meta(ByteView file);

// The program's name, noted once at the start for those that choose by the game.
void note_program_name(std::string name);
const std::string& program_name();

}  // namespace ks::boot
