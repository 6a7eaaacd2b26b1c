/*
 * Chooses the translator of an instruction word by bits 28 to 25 and passes on its text or error
 * unchanged. Two groups need a further test: floating point is split into scalar and SIMD words,
 * and branches share theirs with system instructions. Only branches receive the function's range
 * and the call emitter.
 */
#include "lifter/translate/translate.h"
#include "lifter/translate/format_text.h"

#include "lifter/translate/groups.h"

namespace ks::lifter {
namespace {

constexpr a64::Pattern float_group{0x7f000000, 0x1e000000};
constexpr a64::Pattern fused_group{0xff000000, 0x1f000000};

// Bit 31 is set only in the conversions from and to a 64-bit general register.
bool is_scalar_float(Instruction insn) {
    // Conversions have bit 21 clear for fixed point, or bits 15 to 10 clear for integers.
    // `float_group` leaves bit 31 free for them, but any other word with that bit set goes on to
    // `translate_simd`.
    const bool conversion = !insn.bit(21) || insn.field(15, 10) == 0;
    return insn.is(fused_group) || (insn.is(float_group) && (conversion || !insn.sf()));
}

}  // namespace

Translation translate(FunctionRange& range, const CallEmitter& call, std::uint32_t word,
                      Address address) {
    const Instruction insn{word};
    switch (const unsigned group = insn.field(28, 25)) {
    case 0b0100:
    case 0b0110:
    case 0b1100:
    case 0b1110: return translate_ldst(insn, address);
    case 0b0101:
    case 0b1101: return translate_dp_reg(insn);
    case 0b0111:
    case 0b1111: return is_scalar_float(insn) ? translate_scalar_float(insn) : translate_simd(insn);
    case 0b1000:
    case 0b1001: return translate_dp_imm(insn, address);
    case 0b1010:
    case 0b1011:
        // The range is passed by reference because a computed jump sets `needs_dispatch` in it.
        return insn.is_branch() ? translate_branch(range, call, insn, address)
                                : translate_system(insn, address);
    default: return untranslated(format_text(FMT_COMPILE("class{}"), group));
    }
}

std::string emit_call(Address target) { return format_text(FMT_COMPILE("f_{:x}(c);"), target); }

// A negative value gets a minus sign rather than its two's complement: -16 gives "-10".
std::string signed_text(std::int64_t value) { return format_text(FMT_COMPILE("{:x}"), value); }

}  // namespace ks::lifter
