// One statement into one instruction word.
#pragma once

#include "sample/shader_asm/operands.h"

namespace ks::shader_asm {

// The statement is in capitals, without its label.
Result<Bits> assemble_instruction(std::string_view statement, const Place& place);

}  // namespace ks::shader_asm
