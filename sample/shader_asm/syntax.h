// How each instruction is written.
#pragma once

#include "sample/shader_asm/operands.h"

namespace ks::shader_asm {

// Modifiers may come in any order; a name that two of them have goes to the first that is free.
struct Syntax {
    std::vector<Modifier> modifiers;
    std::vector<Operand> operands;
    Bits fixed = 0;
};

Syntax syntax_of(gfx::shader::Op op, gfx::shader::Form form);

}  // namespace ks::shader_asm
