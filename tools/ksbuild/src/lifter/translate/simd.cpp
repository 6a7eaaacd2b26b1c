// Advanced SIMD: the choice of subgroup.
#include "lifter/translate/simd.h"

namespace ks::lifter {
namespace {

using namespace simd;

constexpr a64::Pattern immediate_form{0x9ff80c00, 0x0f000400};
constexpr a64::Pattern bitwise_form{0x9f20fc00, 0x0e201c00};

Translation arithmetic(SimdInstruction insn) {
    if (insn.bit(10))
        return insn.is(bitwise_form) ? bitwise(insn) : three_same(insn);
    if (!insn.bit(11))
        return three_different(insn);
    switch (insn.field(20, 17)) {
    case 0b0000: return two_register(insn);
    case 0b1000: return across_lanes(insn);
    default: return untranslated("simd-e");
    }
}

}  // namespace

Translation translate_simd(Instruction word) {
    const SimdInstruction insn{word};
    if (insn.bit(31) || (insn.is_scalar() && !insn.q()))
        return untranslated("simd");
    if (insn.is(immediate_form))
        return modified_immediate(insn);
    if (insn.bit(24))
        return insn.bit(10) ? shift_immediate(insn) : by_element(insn);
    if (insn.bit(21))
        return arithmetic(insn);
    if (insn.bit(15))
        return untranslated("simd-e");
    return insn.bit(10) ? copy(insn) : permute(insn);
}

}  // namespace ks::lifter
