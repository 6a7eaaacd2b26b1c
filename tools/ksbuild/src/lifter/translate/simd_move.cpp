// Advanced SIMD instructions that move and combine bits: immediates, logic, copies, permutations.
#include <bit>

#include "a64/immediates.h"
#include "lifter/translate/format_text.h"
#include "lifter/translate/operands.h"
#include "lifter/translate/simd.h"

namespace ks::lifter::simd {
namespace {

// The values of `cmode` from which on the immediate is laid out differently.
enum ImmediateMode : unsigned {
    // The values are lower bounds, and `expand_immediate` compares against them in rising order,
    // so each test relies on the ones before it having failed.
    shifted_words = 0,
    shifted_halfwords = 8,
    words_with_ones = 12,
    whole_bytes = 14,
    floats = 15,
};

// AdvSIMDExpandImm.
std::uint64_t expand_immediate(unsigned cmode, bool op, unsigned imm8) {
    // Half of `cmode` is the byte's place in the word: `cmode` 4 puts 0xab at 0x00ab0000. The low
    // bit is dropped here, since it only tells `modified_immediate` whether to combine.
    if (cmode < shifted_halfwords)
        return a64::replicate(imm8 << 8 * (cmode / 2), 32);
    if (cmode < words_with_ones)
        return a64::replicate(imm8 << 8 * (cmode / 2 % 2), 16);
    // Adding one before the shift and taking one off after it fills the vacated bits with ones:
    // 0xab becomes 0xabff for `cmode` 12 and 0xabffff for 13.
    if (cmode < whole_bytes)
        return a64::replicate(((imm8 + 1) << 8 * (1 + cmode % 2)) - 1, 32);
    if (cmode == whole_bytes)
        return op ? a64::expand_byte_mask(imm8) : a64::replicate(imm8, 8);
    const double value = a64::expand_float(imm8);
    // With `op` the constant is one double that fills the 64 bits; without it, a float that is
    // repeated in both words.
    return op ? std::bit_cast<std::uint64_t>(value)
              : a64::replicate(std::bit_cast<std::uint32_t>(static_cast<float>(value)), 32);
}

// The lane that a copy names in `imm5`, whose lowest set bit gives the size.
struct Lane {
    unsigned size;
    unsigned index;

    std::string of(const std::string& reg) const { return expression("vget", reg, size, index); }
};

// Tells the copies apart by U, `imm4` and Q, and returns nothing for a combination that names no
// instruction. The caller turns that into the error.
std::optional<std::string> vector_copy(SimdInstruction insn, Lane lane) {
    enum { dup_element = 0, dup_general = 1, ins_general = 3, smov = 5, umov = 7 };
    const unsigned imm4 = insn.field(14, 11);
    const Arrangement lanes = insn.lanes_of(lane.size);
    const Width width = width_of(insn.q());
    const std::string element = lane.of(insn.vn());
    const std::string general = reg_read64(insn.rn());

    // With U set the source is another element and `imm4` is its index rather than an opcode, so U
    // has to be tested before `imm4` is compared with the other forms.
    if (insn.u() || imm4 == ins_general) {
        if (!insn.q())
            return std::nullopt;
        // The index is scaled by the lane size: for words an `imm4` of 0b1100 is lane 3. The bits
        // shifted out are ignored.
        const Lane source{lane.size, imm4 >> lane.size};
        return call("vset", insn.vd(), lane.size, lane.index,
                    insn.u() ? source.of(insn.vn()) : general);
    }
    if ((imm4 == dup_element || imm4 == dup_general) && lanes.among(all_vectors)) {
        return call("v_dup", insn.vd(), imm4 == dup_element ? element : general, lane.size,
                    lanes.count());
    }
    // Sign extension must widen: bytes and halfwords go to either register width, words only to 64
    // bits.
    if (imm4 == smov && 8U << lane.size < width.bits)
        return reg_assign(insn.rd(), width, expression("vsext", element, lane.size));
    // Doublewords need the 64-bit form and smaller lanes the 32-bit one; a mismatch is refused.
    if (imm4 == umov && width.wide() == (lane.size == 3))
        return reg_assign(insn.rd(), word64, element);
    return std::nullopt;
}

std::optional<std::string> scalar_copy(SimdInstruction insn, Lane lane) {
    if (insn.u() || insn.field(14, 11) != 0)
        return std::nullopt;
    // The element is read into `t` before the destination is cleared, because both may be the same
    // register.
    return format_text(FMT_COMPILE("{{ uint64_t t = {0}; vzero({1}); vset({1}, {2}, 0, t); }}"),
                       lane.of(insn.vn()), insn.vd(), lane.size);
}

}  // namespace

Translation modified_immediate(SimdInstruction insn) {
    const unsigned cmode = insn.field(15, 12);
    const bool op = insn.u();
    // With `op` the float layout means a double in each half, which has no 64-bit vector form.
    if (cmode == floats && op && !insn.q())
        return untranslated("simd-imm");

    const bool combines = cmode < words_with_ones && cmode % 2 == 1;  // ORR and BIC
    // From `whole_bytes` on, `op` selects another expansion instead of an inversion, and
    // `expand_immediate` has already applied it.
    const bool inverts = op && !combines && cmode < whole_bytes;      // MVNI
    // The byte is split in the word: its top three bits are bits 18 to 16, and the low five stand
    // where other instructions keep Rn.
    const std::uint64_t value = expand_immediate(cmode, op, insn.field(18, 16) << 5 | insn.rn());
    // BIC leaves the inversion to the emitted C, whereas MVNI has its constant inverted here.
    const char* assignment = !combines ? "=" : op ? "&= ~" : "|=";
    const std::string change =
        format_text(FMT_COMPILE("{} 0x{:x}ULL"), assignment, inverts ? ~value : value);
    // Without Q the upper half is assigned zero, even for ORR and BIC, which otherwise keep the
    // bits they do not touch.
    return format_text(FMT_COMPILE("{{ c->v[{0}].d[0] {1}; c->v[{0}].d[1] {2}; }}"), insn.rd(),
                       change, insn.q() ? change : "= 0");
}

Translation bitwise(SimdInstruction insn) {
    static constexpr std::string_view operations[] = {"a & b", "a & ~b", "a | b", "a | ~b",
                                                      "a ^ b"};
    constexpr unsigned orr = 2;
    const unsigned opcode = insn.u() << 2 | insn.size();
    // U:size from 0 to 4 indexes the table. The values 5 to 7 are the bit selections, which also
    // read the destination, and their size field of 1 to 3 tells the helper which one.
    if (opcode >= std::size(operations))
        return call("v_bitsel", insn.vd(), insn.vn(), insn.vm(), insn.size(), insn.q());
    // ORR of a register with itself is how a vector move is encoded, so it becomes a plain copy.
    if (opcode == orr && insn.rn() == insn.rm()) {
        return format_text(FMT_COMPILE("{{ V128 t = c->v[{}]; {} c->v[{}] = t; }}"), insn.rn(),
                           insn.q() ? "" : "t.d[1] = 0;", insn.rd());
    }
    std::string halves;
    // Runs once without Q and twice with it; in the first case the upper half keeps the zero that
    // the text gives `t` at its start. Results gather in `t`, so a destination that is also a
    // source is not overwritten before it is read.
    for (unsigned half = 0; half <= insn.q(); ++half) {
        halves += format_text(
            FMT_COMPILE(
                "{{ uint64_t a = c->v[{1}].d[{0}], b = c->v[{2}].d[{0}]; t.d[{0}] = {3}; }} "),
            half, insn.rn(), insn.rm(), operations[opcode]);
    }
    return format_text(FMT_COMPILE("{{ V128 t; t.d[1] = 0; {} c->v[{}] = t; }}"), halves,
                       insn.rd());
}

Translation copy(SimdInstruction insn) {
    // With a size field these words are half-precision arithmetic.
    if (insn.size() != 0 || insn.field(19, 16) == 0)
        return untranslated("simd-copy");
    const unsigned imm5 = insn.field(20, 16);
    // The lowest set bit marks the size and the bits above it are the index: 0b01100 gives size 2,
    // words, and lane 1. The check above ensures a set bit among the low four, so the size is at
    // most 3.
    const auto size = static_cast<unsigned>(std::countr_zero(imm5));
    const Lane lane{size, imm5 >> (size + 1)};
    auto text = insn.is_scalar() ? scalar_copy(insn, lane) : vector_copy(insn, lane);
    if (!text)
        return untranslated("simd-copy");
    return *std::move(text);
}

// U marks the byte extraction; otherwise bit 11 separates the lane permutations from the table
// lookups.
Translation permute(SimdInstruction insn) {
    const Arrangement lanes = insn.lanes();
    if (insn.u()) {
        const unsigned first_byte = insn.field(14, 11);
        // The first byte must lie within the first source, so the 8-byte form refuses 8 and above.
        if (lanes.among(vectors(0)) && first_byte < lanes.count())
            return call("v_ext", insn.vd(), insn.vn(), insn.vm(), first_byte, insn.q());
    } else if (insn.bit(11)) {
        // Bits 13 and 12 choose among unzip, transpose and zip, and zero is none of them. Bit 14,
        // passed along with them, picks the first or second variant.
        if (lanes.among(all_vectors) && insn.field(13, 12) != 0) {
            return call("v_perm", insn.vd(), insn.vn(), insn.vm(), insn.field(14, 12), lanes.size,
                        lanes.count());
        }
    } else if (lanes.among(vectors(0))) {
        // The table is a list of one to four consecutive registers, so the helper gets `c` and
        // register numbers instead of addresses. Bit 12 separates TBX, which keeps lanes whose
        // index is out of range, from TBL, which zeroes them.
        return call("v_tbl", "c", insn.rd(), insn.rn(), insn.field(14, 13) + 1, insn.rm(), insn.q(),
                    insn.field(12, 12));
    }
    return untranslated("simd-e");
}

}  // namespace ks::lifter::simd
