/*
 * Emits GLSL for bitwise logic, shifts, bit fields and bit counts. An emitter first refuses the
 * variants it does not handle, then appends statements over uint operands. Many keep the result in
 * a local called res, from which the predicate and the condition codes are then derived, so those
 * steps must follow its declaration. Shift amounts are wrapped or clamped in the emitted text,
 * because GLSL leaves a shift by the operand's width or more undefined.
 */
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

// The tests name res, so the caller must have declared it in the same block. Layouts without a
// predicate field write none.
void write_logic_predicate(Emitter& e, Instruction i, const field::LogicLayout& layout) {
    constexpr std::string_view tests[] = {"false", "true", "res == 0u", "res != 0u"};
    if (layout.predicate.exists())
        e.set_predicate(i[layout.predicate], tests[i[layout.predicate_test]]);
}

// True means that the failure has been reported and the caller must return without emitting.
bool refuses_shift(Emitter& e, Instruction i, std::string_view name) {
    const Field extend = i.op() == Op::shl ? field::shl_extend : field::shr_extend;
    const bool refused = i.has(extend) || i.has(field::cc);
    if (refused)
        e.mx_fail(fmt::format("{}.X/CC", name), "{} with X or CC", name);
    return refused;
}

std::string reversible_a(Emitter& e, Instruction i) {
    return i.has(field::bit_reverse) ? fmt::format("bitfieldReverse({})", e.a(i)) : e.a(i);
}

}  // namespace

void mx_emit_lop(Emitter& e, Instruction i) {
    constexpr std::string_view operators = "&|^";  // the fourth operation passes B on
    const field::LogicLayout layout = field::logic_layout(i.op(), i.form());
    if (i.has(layout.extend))
        return e.mx_fail("LOP.X", "LOP with X");

    std::string value = fmt::format("{}{}", when(i.has(layout.invert_b), "~"), e.b(i));
    // Operations 0, 1 and 2 index the operators. Operation 3 skips this step and leaves B,
    // inverted if asked, as the whole value.
    if (const unsigned operation = i[layout.operation]; operation < operators.size()) {
        value = fmt::format("{}{} {} {}", when(i.has(layout.invert_a), "~"), e.a(i),
                            operators[operation], value);
    }
    e.mx_append("uint res = {}; {} = res;", value, e.dest(i));
    write_logic_predicate(e, i, layout);
    if (i.has(layout.cc))
        e.set_integer_cc("res");
}

void mx_emit_lop3(Emitter& e, Instruction i) {
    const field::LogicLayout layout = field::logic_layout(i.op(), i.form());
    if (i.has(layout.extend) || i.has(layout.cc))
        return e.mx_fail("LOP3.X/CC", "LOP3 with X or CC");

    e.mx_append("uint la = {}, lb = {}, lc = {}, res = 0u;", e.a(i), e.b(i), e.c(i));
    // The operation is a truth table of eight bits, where bit n tells the result for A, B and C
    // equal to bits 2, 1 and 0 of n. Table 0x96 has bits 1, 2, 4 and 7 set; bit 1 emits ~la & ~lb
    // & lc, and the four terms together make la ^ lb ^ lc. An empty table leaves res at zero.
    for (const unsigned minterm : set_bits(i[layout.operation])) {
        const auto sign = [&](unsigned input) { return when(!has_bit(minterm, input), "~"); };
        e.mx_append(" res |= {}la & {}lb & {}lc;", sign(2), sign(1), sign(0));
    }
    e.mx_append(" {} = res;", e.dest(i));
    write_logic_predicate(e, i, layout);
}

void mx_emit_shl(Emitter& e, Instruction i) {
    if (refuses_shift(e, i, "SHL"))
        return;
    // A shift by 33 wraps to 1 here, and gives 0 in the other branch.
    if (i.has(field::shift_wrap))
        e.mx_append("{} = {} << ({} & 31u);", e.dest(i), e.a(i), e.b(i));
    else
        e.mx_append("uint sh = {}; {} = sh >= 32u ? 0u : {} << sh;", e.b(i), e.dest(i), e.a(i));
}

void mx_emit_shr(Emitter& e, Instruction i) {
    if (refuses_shift(e, i, "SHR"))
        return;
    const std::string a = reversible_a(e, i);
    const bool wrap = i.has(field::shift_wrap);
    e.mx_append("uint sh = {}; {} = ", e.b(i), e.dest(i));
    // Clamping to 31 fills the result with the sign bit, which is what a longer arithmetic shift
    // would leave.
    if (i.has(field::is_signed))
        e.mx_append("uint(int({}) >> int({}));", a, wrap ? "sh & 31u" : "min(sh, 31u)");
    else if (wrap)
        e.mx_append("{} >> (sh & 31u);", a);
    else
        e.mx_append("sh >= 32u ? 0u : {} >> sh;", a);
}

// Joins C as the high and A as the low word, shifts the 64 bits and keeps one word. With C =
// 0x11223344, A = 0xaabbccdd and a shift of 8, left gives 0x223344aa, right 0x44aabbcc and right
// with HI 0x00112233.
void mx_emit_shf(Emitter& e, Instruction i) {
    enum Type : unsigned { unsigned32, undefined, unsigned64, signed64 };
    const unsigned type = i[field::funnel::type];
    if (i.has(field::cc) || i.has(field::funnel::extend) || type == undefined)
        return e.mx_fail("SHF", "SHF with CC/X or undefined max shift");
    // A left shift keeps the high word already; what HI would add to it is not known.
    if (i.op() == Op::shf_l && i.has(field::funnel::high))
        return e.mx_fail("SHF.L.HI", "SHF.L with HI");

    const std::string_view wrapped = type == unsigned32 ? "sh & 31u" : "sh & 63u";
    // The 32-bit type clamps to 32 and not 31, so that a full shift delivers the other word whole.
    const std::string_view clamped = type == unsigned32 ? "min(sh, 32u)" : "min(sh, 63u)";
    e.mx_append("uint sh = {}; sh = {}; uint64_t v = packUint2x32(uvec2({}, {}));", e.b(i),
                i.has(field::funnel::wrap) ? wrapped : clamped, e.a(i), e.c(i));
    if (i.op() == Op::shf_l) {
        e.mx_append(" v = sh >= 64u ? 0ul : v << sh; {} = unpackUint2x32(v).y;", e.dest(i));
        return;
    }
    // A right shift keeps the low word, or with HI the high one: the two halves of a 64-bit shift.
    const char word = i.has(field::funnel::high) ? 'y' : 'x';
    // Both ways of limiting sh keep it at 63 or less for this type, so the signed shift needs no
    // range test.
    if (type == signed64)
        e.mx_append(" v = uint64_t(int64_t(v) >> sh); {} = unpackUint2x32(v).{};", e.dest(i), word);
    else
        e.mx_append(" v = sh >= 64u ? 0ul : v >> sh; {} = unpackUint2x32(v).{};", e.dest(i), word);
}

void mx_emit_bfe(Emitter& e, Instruction i) {
    e.mx_append("uint res = mx_bfe({}, {}, {}); {} = res;", reversible_a(e, i), e.b(i),
                i.has(field::is_signed), e.dest(i));
    if (i.has(field::cc))
        e.set_integer_cc("res");
}

void mx_emit_bfi(Emitter& e, Instruction i) {
    // The helper takes C first, then A and B, which is not the order of the operands.
    e.mx_append("uint res = mx_bfi({}, {}, {}); {} = res;", e.c(i), e.a(i), e.b(i), e.dest(i));
    if (i.has(field::cc))
        e.set_integer_cc("res");
}

void mx_emit_popc(Emitter& e, Instruction i) {
    e.mx_append("{} = uint(bitCount({}{}));", e.dest(i), when(i.has(field::invert), "~"), e.b(i));
    if (i.has(field::cc))
        e.set_integer_cc(e.dest(i));
}

void mx_emit_flo(Emitter& e, Instruction i) {
    if (i.has(field::cc))
        return e.mx_fail("FLO.CC", "FLO with CC");
    // findMSB gives -1 when it finds no bit, which becomes 0xffffffff and must escape the XOR.
    // Otherwise the XOR turns a bit position into the left shift that brings this bit to the top:
    // 20 becomes 11.
    e.mx_append("uint res = uint(findMSB({}({}{})));{} {} = res;",
                i.has(field::is_signed) ? "int" : "uint", when(i.has(field::invert), "~"), e.b(i),
                when(i.has(field::flo_as_shift), " if (res != 0xffffffffu) res ^= 31u;"),
                e.dest(i));
}

}  // namespace ks::gfx::shader
