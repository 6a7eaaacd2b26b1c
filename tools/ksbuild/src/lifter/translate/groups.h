// The translators of the architecture's instruction groups, between which `translate` chooses.
#pragma once

#include <fmt/format.h>

#include <optional>

#include "lifter/translate/translate.h"

namespace ks::lifter {

using a64::Instruction;

Translation translate_dp_imm(Instruction insn, Address address);
Translation translate_dp_reg(Instruction insn);
Translation translate_branch(FunctionRange& range, const CallEmitter& call, Instruction insn,
                             Address address);
Translation translate_system(Instruction insn, Address address);
Translation translate_ldst(Instruction insn, Address address);
Translation translate_structures(Instruction insn);
Translation translate_scalar_float(Instruction insn);
Translation translate_simd(Instruction insn);

inline Failure untranslated(std::string class_name) { return Failure(std::move(class_name)); }

}  // namespace ks::lifter
