// Data processing with an immediate.
#include "a64/immediates.h"
#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"
#include "lifter/translate/operands.h"

namespace ks::lifter {
namespace {

std::string add_subtract(Instruction insn, Width width) {
    const unsigned immediate = insn.imm12() << (insn.bit(22) ? 12 : 0);
    const bool subtract = insn.bit(30);
    const std::string source = reg_or_sp_read(insn.rn(), width);
    if (!insn.bit(29)) {
        return reg_or_sp_assign(
            insn.rd(), width,
            format_text(FMT_COMPILE("{} {} {}ULL"), source, "+-"[subtract], immediate));
    }
    const std::string complement = subtract ? format_text(FMT_COMPILE("~({})"), width.type) : "";
    return reg_assign(insn.rd(), width,
                      format_text(FMT_COMPILE("adds{}(c, {}, {}{}ULL, {:d})"), width.bits, source,
                                  complement, immediate, subtract));
}

std::optional<a64::BitMasks> masks_of(Instruction insn, Width width) {
    return a64::decode_bit_masks(insn.bit(22), insn.field(15, 10), insn.field(21, 16), width.bits);
}

Translation logical(Instruction insn, Width width) {
    constexpr unsigned ands = 3;
    const auto masks = masks_of(insn, width);
    if (!masks || masks->all_ones)
        return untranslated("bitmask");
    const unsigned opc = insn.field(30, 29);
    const std::string value = format_text(FMT_COMPILE("{} {} 0x{:x}ULL"),
                                          reg_read(insn.rn(), width), "&|^&"[opc], masks -> wmask);
    if (opc == ands)
        return reg_assign(insn.rd(), width,
                          format_text(FMT_COMPILE("logic{}(c, {})"), width.bits, value));
    return reg_or_sp_assign(insn.rd(), width, value);
}

Translation move_wide(Instruction insn, Width width) {
    enum { movn, unallocated, movz, movk };
    const unsigned opc = insn.field(30, 29);
    const unsigned shift = insn.field(22, 21) * 16;
    if (opc == unallocated || shift >= width.bits)
        return untranslated("movwide");
    std::string value =
        format_text(FMT_COMPILE("0x{:x}ULL"), std::uint64_t{insn.field(20, 5)} << shift);
    if (opc == movn) {
        value = format_text(FMT_COMPILE("~({})"), value);
    } else if (opc == movk) {
        value = format_text(FMT_COMPILE("({} & ~0x{:x}ULL) | {}"), reg_read(insn.rd(), width),
                            std::uint64_t{0xffff} << shift, value);
    }
    return reg_assign(insn.rd(), width, value);
}

Translation bitfield(Instruction insn, Width width) {
    enum { sbfm, bfm, ubfm, unallocated };
    const unsigned opc = insn.field(30, 29);
    if (opc == unallocated)
        return untranslated("bitfield3");
    const unsigned imms = insn.field(15, 10);
    const unsigned immr = insn.field(21, 16);
    const auto masks = masks_of(insn, width);
    if (!masks || insn.bit(22) != width.wide() || imms >= width.bits || immr >= width.bits)
        return untranslated("bitmask");

    const std::string kept = opc == bfm ? reg_read(insn.rd(), width) : "0";
    const std::string top =
        opc == sbfm ? format_text(FMT_COMPILE("((s >> {}) & 1 ? ~({})0 : 0)"), imms, width.type)
                    : kept;
    const std::string merged =
        format_text(FMT_COMPILE("(top & ~0x{0:x}ULL) | (bot & 0x{0:x}ULL)"), masks->tmask);
    return format_text(
        FMT_COMPILE(
            "{{ {0} s = {1}; {0} bot = ({2} & ~0x{3:x}ULL) | (ror{4}(s, {5}) & 0x{3:x}ULL); "
            "{0} top = {6}; {7} }}"),
        width.type, reg_read(insn.rn(), width), kept, masks->wmask, width.bits, immr, top,
        reg_assign(insn.rd(), width, merged));
}

Translation extract(Instruction insn, Width width) {
    const unsigned lsb = insn.field(15, 10);
    if (insn.field(30, 29) != 0 || insn.bit(22) != width.wide() || insn.bit(21) ||
        lsb >= width.bits)
        return untranslated("dpimm7");
    const std::string low = reg_read(insn.rm(), width);
    if (lsb == 0)
        return reg_assign(insn.rd(), width, low);
    return reg_assign(insn.rd(), width,
                      format_text(FMT_COMPILE("({} >> {}) | ({} << {})"), low, lsb,
                                  reg_read(insn.rn(), width), width.bits - lsb));
}

}  // namespace

Translation translate_dp_imm(Instruction insn, Address address) {
    const Width width = width_of(insn.sf());
    switch (insn.field(25, 23)) {
    case 0:
    case 1: return reg_assign(insn.rd(), word64, address_constant(insn.pc_relative(address)));
    case 2: return add_subtract(insn, width);
    case 3: return untranslated("dpimm3");
    case 4: return logical(insn, width);
    case 5: return move_wide(insn, width);
    case 6: return bitfield(insn, width);
    default: return extract(insn, width);
    }
}

}  // namespace ks::lifter
