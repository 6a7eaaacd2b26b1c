/*
 * Writes the instructions that work on two half floats packed in one register, with each operand
 * unpacked to a vec2 whose x is the low lane. Arithmetic gathers its result in h and merges it
 * into the destination, while the comparisons build one test per lane and turn the pair into a
 * register or two predicates.
 */
#include "gfx/shader/emit/conditions.h"
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

// A constant-buffer operand is one single-precision number for both lanes.
constexpr unsigned single_float = 1;

// The sign is applied last, so both modifiers together give (-abs(H(...))).
std::string pair(Instruction i, const field::HalfOperand& where, std::string_view value,
                 bool is_constant = false) {
    std::string text =
        fmt::format("H({}, {}u)", value, is_constant ? single_float : i[where.swizzle]);
    if (i.has(where.signs.absolute))
        text = fmt::format("abs({})", text);
    if (i.has(where.signs.negate))
        text = fmt::format("(-{})", text);
    return text;
}

std::string pair_b(Emitter& e, Instruction i, const field::HalfLayout& layout) {
    if (i.form() != Form::imm)
        return pair(i, layout.b, e.b(i), i.form() == Form::cbuf);
    // Each half's stored bits are its upper ones, so one shift lines up both. The sign of the high
    // half sits in a field of its own and goes to bit 31. The immediate passes by pair(), and so
    // gets no swizzle or sign modifiers.
    const std::uint32_t halves = i[field::half_immediate_low] | i[field::half_immediate_high] << 16;
    return fmt::format("unpackHalf2x16({})",
                       literal(halves << field::half_immediate_shift | i[field::imm_sign] << 31));
}

// Declares the operands, and answers the tests of the low and the high lane.
std::array<std::string, 2> compare_lanes(Emitter& e, Instruction i,
                                         const field::HalfLayout& layout) {
    // Appended before the tests are returned, because their texts refer to ha and hb.
    e.mx_append("vec2 ha = {}, hb = {};", pair(i, layout.a, e.a(i)), pair_b(e, i, layout));
    return {combined(e, i, float_comparison(i[layout.compare], "ha.x", "hb.x")),
            combined(e, i, float_comparison(i[layout.compare], "ha.y", "hb.y"))};
}

}  // namespace

void mx_emit_half_arithmetic(Emitter& e, Instruction i) {
    const field::HalfLayout layout = field::half_layout(i.op(), i.form());
    const std::string a = pair(i, layout.a, e.a(i));
    const std::string b = pair_b(e, i, layout);
    if (i.op() == Op::hadd2) {
        e.mx_append("vec2 h = {} + {};", a, b);
    } else if (i.op() == Op::hmul2) {
        // The factors get names because the zero rule below reads them again, lane by lane.
        e.mx_append("vec2 ma = {}, mb = {}; vec2 h = ma * mb;", a, b);
    } else {
        e.mx_append("vec2 ma = {}, mb = {}, mc = {}; vec2 h = fma(ma, mb, mc);", a, b,
                    pair(i, layout.c, e.c(i), i.form() == Form::rc));
    }

    if (i.has(layout.saturate)) {
        e.mx_append(" h = clamp(h, 0.0, 1.0);");
    } else if (i[layout.zero_mode] == field::zero_factor_wins) {
        // Where a lane's test is true, mix takes the second value. For hmul2 with ma = (0, 2) and
        // mb = (inf, 3), h goes from (NaN, 6) to (0, 6); hfma2 would take that lane from mc.
        e.mx_append(
            " h = mix(h, {}, bvec2(ma.x == 0.0 || mb.x == 0.0, ma.y == 0.0 || mb.y == 0.0));",
            i.op() == Op::hmul2 ? "vec2(0.0)" : "mc");
    }
    // HM is also given the destination's old value, so this statement reads the register that it
    // writes.
    e.mx_append(" {} = HM({}, h, {}u);", e.dest(i), e.reg(i[field::dest]), i[layout.output]);
}

void mx_emit_hset2(Emitter& e, Instruction i) {
    const field::HalfLayout layout = field::half_layout(i.op(), i.form());
    const auto [low, high] = compare_lanes(e, i, layout);
    // 0x3c00 is 1.0 as a half. If both lanes pass, the register becomes 0x3c003c00, or 0xffffffff
    // in the other mode.
    const std::uint32_t truth = i.has(layout.as_float_or_both) ? 0x3c00 : 0xffff;
    e.mx_append(" {} = ({} ? 0x{:x}u : 0u) | ({} ? 0x{:x}u : 0u);", e.dest(i), low, truth, high,
                truth << 16);
}

void mx_emit_hsetp2(Emitter& e, Instruction i) {
    const field::HalfLayout layout = field::half_layout(i.op(), i.form());
    const auto [low, high] = compare_lanes(e, i, layout);
    // Both tests are settled before either predicate is written, since a test may read a predicate
    // that this instruction sets.
    e.mx_append(" bool bl = {}, bh = {};", low, high);
    // In this mode the second predicate is the opposite of the first: lanes true and false give
    // false, then true.
    if (i.has(layout.as_float_or_both))
        e.mx_append(" bool ba = bl && bh; bl = ba; bh = !ba;");
    e.set_predicate(i[field::first_predicate], "bl");
    e.set_predicate(i[field::second_predicate], "bh");
}

}  // namespace ks::gfx::shader
