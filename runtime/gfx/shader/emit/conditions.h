// Comparisons and tests as bool expressions, by the numbers that instructions give them.
#pragma once

#include "gfx/shader/emit/emitter.h"

namespace ks::gfx::shader {

std::string float_comparison(unsigned comparison, std::string_view a, std::string_view b);
std::string integer_comparison(unsigned comparison, std::string_view a, std::string_view b,
                               bool is_signed);

// Of two wide numbers with these top words, after the lower words were subtracted with CC.
std::string extended_comparison(unsigned comparison, std::string_view a, std::string_view b,
                                bool is_signed);

std::string_view condition_code_test(Emitter& e, unsigned test);

std::string boolean_operation(Emitter& e, unsigned operation, std::string_view a,
                              std::string_view b);

// `value` combined with the instruction's own predicate operand.
std::string combined(Emitter& e, Instruction i, std::string_view value);

// The statement of a SETP instruction: one predicate from `value`, one from its opposite.
void write_predicate_pair(Emitter& e, Instruction i, std::string_view value);

}  // namespace ks::gfx::shader
