// Scalar floating point. Half precision is only converted from and to.
#include <cmath>

#include "a64/immediates.h"
#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"
#include "lifter/translate/operands.h"
#include "lifter/translate/precision.h"
#include "util/spelling.h"

namespace ks::lifter {
namespace {

// The values of the field `ftype`, and of the destination in an FCVT.
enum FloatType : unsigned { type_single, type_double, type_high_half, type_half };

constexpr Precision half_bits{16, "uint16_t", "h", ""};

// The result of arithmetic on lane 0 of registers n and m, which gives the guest's NaN.
std::string emit_fp_result(Instruction insn, Precision precision, std::string_view expression,
                           unsigned n, unsigned m) {
    return precision.write(insn.rd(), format_text(FMT_COMPILE("fnan{}(c, {}, {}, {})"),
                                                  precision.bits, expression, n, m));
}

std::string fused_multiply_add(Instruction insn, Precision precision) {
    const bool negate_addend = insn.bit(21);
    const bool negate_product = insn.bit(15) != negate_addend;
    return precision.write(
        insn.rd(),
        format_text(FMT_COMPILE("fp_fma{}(c, {}{}, {}, {}{})"), precision.bits,
                    negate_product ? "-" : "", precision.read(insn.rn()), precision.read(insn.rm()),
                    negate_addend ? "-" : "", precision.read(insn.ra())));
}

Translation two_source(Instruction insn, Precision precision) {
    enum { fmax = 4, fnmul = 8 };
    const unsigned opcode = insn.field(15, 12);
    const std::string a = precision.read(insn.rn());
    const std::string b = precision.read(insn.rm());
    if (opcode < fmax) {
        return emit_fp_result(insn, precision,
                              format_text(FMT_COMPILE("{} {} {}"), a, "*/+-"[opcode], b), insn.rn(),
                              insn.rm());
    }
    if (opcode < fnmul) {
        return precision.write(insn.rd(),
                               format_text(FMT_COMPILE("fp_maxmin{}(c, {}, {}, {:d}, {:d})"),
                                           precision.bits, a, b, insn.bit(12), insn.bit(13)));
    }
    // The product's NaN, negated.
    if (opcode == fnmul) {
        return precision.write(insn.rd(), format_text(FMT_COMPILE("-fnan{}(c, {} * {}, {}, {})"),
                                                      precision.bits, a, b, insn.rn(), insn.rm()));
    }
    return untranslated("fp2");
}

bool is_fcvt(Instruction insn) { return insn.bit(21) && insn.field(20, 17) == 1; }

Translation change_precision(Instruction insn, Precision from) {
    const unsigned type = insn.field(16, 15);
    const std::string source = from.read(insn.rn());
    if (type == type_high_half || type == insn.field(23, 22))
        return untranslated("fp1");
    if (type == type_half)
        return half_bits.write(insn.rd(), format_text(FMT_COMPILE("fnan_dn16(c, f{}_to_half({}))"),
                                                      from.bits, source));
    const Precision to = precision_of(type == type_double);
    return to.write(insn.rd(),
                    format_text(FMT_COMPILE("fnan_dn{}(c, ({}){})"), to.bits, to.type, source));
}

Translation from_half(Instruction insn) {
    if (!is_fcvt(insn) || insn.field(16, 15) > type_double)
        return untranslated("fp16");
    const Precision to = precision_of(insn.bit(15));
    return to.write(insn.rd(), format_text(FMT_COMPILE("fnan_dn{}(c, half_to_f{}({}))"), to.bits,
                                           to.bits, half_bits.read(insn.rn())));
}

Translation one_source(Instruction insn, Precision precision) {
    enum { fmov = 0, fabs = 1, fneg = 2 };
    static constexpr const char* functions[] = {
        nullptr, nullptr, nullptr, "sqrt",  nullptr, nullptr, nullptr, nullptr,
        "rint",  "ceil",  "floor", "trunc", "round", nullptr, "rint",  "rint",
    };
    const unsigned opcode = insn.field(20, 15);
    const std::string a = precision.read(insn.rn());
    if (is_fcvt(insn))
        return change_precision(insn, precision);
    // These keep the bits of a NaN.
    if (opcode == fmov || opcode == fneg)
        return precision.write(insn.rd(), opcode == fneg ? "-" + a : a);
    if (opcode == fabs)
        return precision.write(insn.rd(),
                               format_text(FMT_COMPILE("fabs{}({})"), precision.suffix, a));
    if (opcode >= std::size(functions) || !functions[opcode])
        return untranslated("fp1");
    return emit_fp_result(
        insn, precision,
        format_text(FMT_COMPILE("{}{}({})"), functions[opcode], precision.suffix, a), insn.rn(),
        insn.rn());
}

// The compares, the conditional select, the immediate move and the two-source operations.
Translation other_operation(Instruction insn, Precision precision) {
    static constexpr a64::Pattern compare{0xfc07, 0x2000};
    static constexpr a64::Pattern move_immediate{0x1fe0, 0x1000};
    enum { conditional_compare = 1, arithmetic = 2, conditional_select = 3 };
    const std::string a = precision.read(insn.rn());
    const std::string b = precision.read(insn.rm());
    const unsigned condition = insn.field(15, 12);
    switch (insn.field(11, 10)) {
    case arithmetic: return two_source(insn, precision);
    case conditional_select:
        return precision.write(insn.rd(),
                               format_text(FMT_COMPILE("cond(c, {}) ? {} : {}"), condition, a, b));
    case conditional_compare:
        return format_text(
            FMT_COMPILE("if (cond(c, {})) fcmp(c, (double){}, (double){}); else set_nzcv(c, {});"),
            condition, a, b, insn.field(3, 0));
    }
    if (insn.is(compare))
        return format_text(FMT_COMPILE("fcmp(c, (double){}, (double){});"), a,
                           insn.bit(3) ? "0" : b);
    if (!insn.is(move_immediate))
        return untranslated("fp");
    const std::string value = util::float_text(a64::expand_float(insn.field(20, 13)));
    return precision.write(insn.rd(), format_text(FMT_COMPILE("({}){}"), precision.type, value));
}

// The conversions, by rmode:opcode without its low bit, which makes them unsigned.
enum Conversion : unsigned {
    to_nearest = 0b00'00,
    to_float = 0b00'01,
    to_nearest_away = 0b00'10,
    move_bits = 0b00'11,
    to_ceiling = 0b01'00,
    move_high_bits = 0b01'11,
    to_floor = 0b10'00,
    to_zero = 0b11'00,
};

std::string to_integer(Instruction insn, Precision precision, std::string_view rounding,
                       std::string_view scaling = "") {
    const Width width = width_of(insn.sf());
    return reg_assign(insn.rd(), width,
                      format_text(FMT_COMPILE("f2{}{}({}((double){}{}))"), "su"[insn.bit(16)],
                                  width.bits, rounding, precision.read(insn.rn()), scaling));
}

std::string from_integer(Instruction insn, Precision precision, std::string_view scaling = "") {
    const Width width = width_of(insn.sf());
    const std::string cast =
        insn.bit(16) ? "" : format_text(FMT_COMPILE("({})"), width.signed_type);
    return precision.write(insn.rd(), format_text(FMT_COMPILE("({}){}{}{}"), precision.type, cast,
                                                  reg_read(insn.rn(), width), scaling));
}

Translation move_general(Instruction insn, Precision precision) {
    const Width width = width_of(insn.sf());
    if (width.bits != precision.bits)
        return untranslated("fcvt");
    const Precision raw{width.bits, "uint64_t", width.wide() ? "d" : "w", ""};
    return insn.bit(16) ? raw.write(insn.rd(), reg_read(insn.rn(), width))
                        : reg_assign(insn.rd(), width, raw.read(insn.rn()));
}

Translation move_high_half(Instruction insn) {
    if (!insn.sf() || insn.field(20, 17) != move_high_bits)
        return untranslated("fp16");
    return insn.bit(16)
               ? format_text(FMT_COMPILE("c->v[{}].d[1] = {};"), insn.rd(), reg_read64(insn.rn()))
               : reg_assign(insn.rd(), word64,
                            format_text(FMT_COMPILE("c->v[{}].d[1]"), insn.rn()));
}

Translation integer_conversion(Instruction insn, Precision precision) {
    switch (insn.field(20, 17)) {
    case to_nearest: return to_integer(insn, precision, "rint");
    case to_nearest_away: return to_integer(insn, precision, "round");
    case to_ceiling: return to_integer(insn, precision, "ceil");
    case to_floor: return to_integer(insn, precision, "floor");
    case to_zero: return to_integer(insn, precision, "trunc");
    case to_float: return from_integer(insn, precision);
    case move_bits: return move_general(insn, precision);
    default: return untranslated("fcvt");
    }
}

Translation fixed_point_conversion(Instruction insn, Precision precision) {
    const int fraction_bits = 64 - static_cast<int>(insn.field(15, 10));
    if (!insn.sf() && fraction_bits > 32)
        return untranslated("fp16");
    const auto power_of_two = [](int exponent) {
        return util::float_text(std::ldexp(1, exponent));
    };
    switch (insn.field(20, 17)) {
    case to_zero: return to_integer(insn, precision, "trunc", " * " + power_of_two(fraction_bits));
    case to_float:
        return from_integer(
            insn, precision,
            format_text(FMT_COMPILE(" * ({}){}"), precision.type, power_of_two(-fraction_bits)));
    default: return untranslated("fcvt");
    }
}

enum class Group { fused, fixed_point, integer, one_source, other };

Group group_of(Instruction insn) {
    if (insn.bit(24))
        return Group::fused;
    if (!insn.bit(21))
        return Group::fixed_point;
    if (insn.field(15, 10) == 0)
        return Group::integer;
    return insn.field(14, 10) == 0b10000 ? Group::one_source : Group::other;
}

}  // namespace

Translation translate_scalar_float(Instruction insn) {
    const Group group = group_of(insn);
    const unsigned type = insn.field(23, 22);
    if (type == type_high_half && group == Group::integer)
        return move_high_half(insn);
    if (type == type_half && group == Group::one_source)
        return from_half(insn);
    if (type > type_double)
        return untranslated("fp16");

    const Precision precision = precision_of(type == type_double);
    switch (group) {
    case Group::fused: return fused_multiply_add(insn, precision);
    case Group::fixed_point: return fixed_point_conversion(insn, precision);
    case Group::integer: return integer_conversion(insn, precision);
    case Group::one_source: return one_source(insn, precision);
    case Group::other: return other_operation(insn, precision);
    }
    std::unreachable();
}

}  // namespace ks::lifter
