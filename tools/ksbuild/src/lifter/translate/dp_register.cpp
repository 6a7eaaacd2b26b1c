// Data processing on general registers.
#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"
#include "lifter/translate/operands.h"

namespace ks::lifter {
namespace {

// The class of a word that its subgroup has no name for.
Failure unallocated(Instruction insn) {
    return untranslated(format_text(FMT_COMPILE("dpreg{}"), insn.field(24, 21)));
}

std::string shifted_rm(Instruction insn, Width width) {
    return shifted_operand(reg_read(insn.rm(), width), insn.field(23, 22), insn.field(15, 10),
                           width);
}

Translation logical(Instruction insn, Width width) {
    constexpr unsigned ands = 3;
    if (insn.field(15, 10) >= width.bits)
        return unallocated(insn);
    const unsigned opc = insn.field(30, 29);
    const std::string value =
        format_text(FMT_COMPILE("{} {} {}{}"), reg_read(insn.rn(), width), "&|^&"[opc],
                    insn.bit(21) ? "~" : "", shifted_rm(insn, width));
    return reg_assign(
        insn.rd(), width,
        opc == ands ? format_text(FMT_COMPILE("logic{}(c, {})"), width.bits, value) : value);
}

Translation add_subtract(Instruction insn, Width width) {
    constexpr unsigned rotate = 3;
    constexpr unsigned longest_extend_shift = 4;
    const bool extended = insn.bit(21);
    if (extended ? insn.field(23, 22) != 0 || insn.field(12, 10) > longest_extend_shift
                 : insn.field(23, 22) == rotate || insn.field(15, 10) >= width.bits)
        return unallocated(insn);

    const bool subtract = insn.bit(30);
    const std::string a = extended ? reg_or_sp_read(insn.rn(), width) : reg_read(insn.rn(), width);
    const std::string b =
        extended ? format_text(FMT_COMPILE("({}){}"), width.type,
                               extended_operand(insn.rm(), insn.field(15, 13), insn.field(12, 10)))
                 : shifted_rm(insn, width);
    if (insn.bit(29)) {
        return reg_assign(
            insn.rd(), width,
            format_text(FMT_COMPILE("adds{}(c, {}, {}, {:d})"), width.bits, a,
                        subtract ? format_text(FMT_COMPILE("~({})"), b) : b, subtract));
    }
    const std::string value = format_text(FMT_COMPILE("{} {} {}"), a, "+-"[subtract], b);
    return extended ? reg_or_sp_assign(insn.rd(), width, value)
                    : reg_assign(insn.rd(), width, value);
}

Translation three_source(Instruction insn, Width width) {
    enum { madd = 0, smaddl = 1, smulh = 2, umaddl = 5, umulh = 6 };
    const unsigned op = insn.field(23, 21);
    const bool subtract = insn.bit(15);
    if (insn.field(30, 29) != 0 || (op != madd && !width.wide()))
        return untranslated("mul3");

    const Width factor_width = op == smaddl || op == umaddl ? word32 : width;
    const std::string a = reg_read(insn.rn(), factor_width);
    const std::string b = reg_read(insn.rm(), factor_width);
    const auto accumulate = [&](const std::string& product) {
        return reg_assign(insn.rd(), width,
                          format_text(FMT_COMPILE("{} {} {}"), reg_read(insn.ra(), width),
                                      "+-"[subtract], product));
    };
    switch (op) {
    case madd: return accumulate(format_text(FMT_COMPILE("{} * {}"), a, b));
    case smaddl:
        return accumulate(format_text(
            FMT_COMPILE("(uint64_t)((int64_t)(int32_t){} * (int64_t)(int32_t){})"), a, b));
    case umaddl: return accumulate(format_text(FMT_COMPILE("(uint64_t){} * (uint64_t){}"), a, b));
    case smulh:
    case umulh:
        if (subtract)
            break;
        return reg_assign(insn.rd(), width,
                          format_text(FMT_COMPILE("{}mulh({}, {})"), "su"[op == umulh], a, b));
    }
    return untranslated("mul3");
}

Translation with_carry(Instruction insn, Width width) {
    if (insn.field(15, 10) != 0)
        return unallocated(insn);
    const std::string a = reg_read(insn.rn(), width);
    const std::string b = (insn.bit(30) ? "~" : "") + reg_read(insn.rm(), width);
    return reg_assign(insn.rd(), width,
                      insn.bit(29)
                          ? format_text(FMT_COMPILE("adds{}(c, {}, {}, c->C)"), width.bits, a, b)
                          : format_text(FMT_COMPILE("{} + {} + c->C"), a, b));
}

Translation conditional_compare(Instruction insn, Width width) {
    if (!insn.bit(29) || insn.bit(10) || insn.bit(4))
        return unallocated(insn);
    const bool subtract = insn.bit(30);
    const std::string operand = insn.bit(11) ? format_text(FMT_COMPILE("{}ULL"), insn.field(20, 16))
                                             : reg_read(insn.rm(), width);
    return format_text(
        FMT_COMPILE("if (cond(c, {})) (void)adds{}(c, {}, {}({}){}, {:d}); else set_nzcv(c, {});"),
        insn.field(15, 12), width.bits, reg_read(insn.rn(), width), subtract ? "~" : "", width.type,
        operand, subtract, insn.field(3, 0));
}

Translation conditional_select(Instruction insn, Width width) {
    if (insn.bit(29) || insn.bit(11))
        return unallocated(insn);
    const bool invert = insn.bit(30);
    const bool increment = insn.bit(10);
    std::string otherwise = reg_read(insn.rm(), width);
    if (invert && increment)
        otherwise = format_text(FMT_COMPILE("({})0 - {}"), width.type, otherwise);
    else if (invert)
        otherwise = "~" + otherwise;
    else if (increment)
        otherwise += " + 1";
    return reg_assign(insn.rd(), width,
                      format_text(FMT_COMPILE("cond(c, {}) ? {} : {}"), insn.field(15, 12),
                                  reg_read(insn.rn(), width), otherwise));
}

Translation one_source(Instruction insn, Width width) {
    // By opcode, then for 32 and 64 bits.
    static constexpr const char* helpers[][2] = {
        {"rbit32", "rbit64"}, {"rev16_32", "rev16_64"}, {"bswap32", "rev32_64"},
        {nullptr, "bswap64"}, {"clz32", "clz64"},       {"cls32", "cls64"},
    };
    const unsigned opcode = insn.field(20, 10);
    if (insn.bit(29) || opcode >= std::size(helpers) || !helpers[opcode][width.wide()])
        return untranslated("dp1");
    return reg_assign(insn.rd(), width,
                      format_text(FMT_COMPILE("{}({})"), helpers[opcode][width.wide()],
                                  reg_read(insn.rn(), width)));
}

Translation two_source(Instruction insn, Width width) {
    enum { udiv = 2, sdiv = 3, lslv = 8, lsrv = 9, asrv = 10, rorv = 11 };
    if (insn.bit(29))
        return untranslated("dp2");
    const std::string a = reg_read(insn.rn(), width);
    const std::string b = reg_read(insn.rm(), width);
    const std::string amount = format_text(FMT_COMPILE("({} & {})"), b, width.bits - 1);
    std::string value;
    switch (insn.field(15, 10)) {
    case udiv: value = format_text(FMT_COMPILE("{1} ? {0} / {1} : 0"), a, b); break;
    case sdiv: value = format_text(FMT_COMPILE("sdiv{}({}, {})"), width.bits, a, b); break;
    case lslv: value = format_text(FMT_COMPILE("{} << {}"), a, amount); break;
    case lsrv: value = format_text(FMT_COMPILE("{} >> {}"), a, amount); break;
    case asrv:
        value = format_text(FMT_COMPILE("({}){} >> {}"), width.signed_type, a, amount);
        break;
    case rorv: value = format_text(FMT_COMPILE("ror{}({}, {})"), width.bits, a, amount); break;
    default: return untranslated("dp2");
    }
    return reg_assign(insn.rd(), width, value);
}

}  // namespace

Translation translate_dp_reg(Instruction insn) {
    const Width width = width_of(insn.sf());
    if (!insn.bit(28))
        return insn.bit(24) ? add_subtract(insn, width) : logical(insn, width);
    if (insn.bit(24))
        return three_source(insn, width);
    switch (insn.field(23, 21)) {
    case 0: return with_carry(insn, width);
    case 2: return conditional_compare(insn, width);
    case 4: return conditional_select(insn, width);
    case 6: return insn.bit(30) ? one_source(insn, width) : two_source(insn, width);
    default: return unallocated(insn);
    }
}

}  // namespace ks::lifter
