/*
 * Writes float instructions as GLSL: an emitter builds the text of one expression, write_float()
 * stores it in a local f, and finish_float() saturates f, writes the register and sets the
 * condition code. The operand helpers add the sign modifiers where the instruction's layout puts
 * them.
 */
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

field::FloatLayout layout_of(Instruction i) { return field::float_layout(i.op(), i.form()); }

// Computing into f first lets the destination be one of the sources.
void write_float(Emitter& e, Instruction i, std::string_view value) {
    e.mx_append("float f = {};", value);
    finish_float(e, i, layout_of(i));
}

std::string operand_a(Emitter& e, Instruction i) {
    return float_operand(i, layout_of(i).a, e.a(i));
}

std::string operand_b(Emitter& e, Instruction i) {
    return float_operand(i, layout_of(i).b, e.float_b(i));
}

}  // namespace

void finish_float(Emitter& e, Instruction i, const field::FloatLayout& layout, bool as_half) {
    if (i.has(layout.saturate))
        e.mx_append(" f = clamp(f, 0.0, 1.0);");
    e.mx_append(" {} = {};", e.dest(i), as_half ? "packHalf2x16(vec2(f, 0.0))" : "U(f)");
    // The flags come from f after the clamp, not from the register, so a write to RZ still sets
    // them. NaN sets both cz and cs, which no number does.
    if (i.has(layout.cc))
        e.mx_append(
            " cz = f == 0.0 || isnan(f); cs = f < 0.0 || isnan(f); ccf = false; cov = false;");
}

void mx_emit_fadd(Emitter& e, Instruction i) {
    write_float(e, i, fmt::format("{} + {}", operand_a(e, i), operand_b(e, i)));
}

// Scale 3 turns r1 into (F(r1) * 0.125), while 0 and 7 leave it as it is.
void mx_emit_fmul(Emitter& e, Instruction i) {
    constexpr std::string_view scales[] = {"",       " * 0.5", " * 0.25", " * 0.125",
                                           " * 8.0", " * 4.0", " * 2.0",  ""};
    const field::FloatLayout layout = layout_of(i);
    const std::string a = fmt::format("(F({}){})", e.a(i), scales[i[layout.scale]]);
    const std::string b = operand_b(e, i);
    // Without this test, zero times infinity would give NaN.
    if (i[layout.zero_mode] == field::zero_factor_wins)
        write_float(e, i, fmt::format("(({0} == 0.0 || {1} == 0.0) ? 0.0 : {0} * {1})", a, b));
    else
        write_float(e, i, fmt::format("{} * {}", a, b));
}

void mx_emit_ffma(Emitter& e, Instruction i) {
    const field::FloatLayout layout = layout_of(i);
    const std::string a = operand_a(e, i);
    const std::string b = operand_b(e, i);
    const std::string c = float_operand(i, layout.c, e.c(i));
    std::string value = fmt::format("fma({}, {}, {})", a, b, c);
    // A zero factor yields c itself, so 0 * inf + c is c and not NaN. With saturate set, the plain
    // fma stands.
    if (i[layout.zero_mode] == field::zero_factor_wins && !i.has(layout.saturate))
        value = fmt::format("(({} == 0.0 || {} == 0.0) ? {} : {})", a, b, c, value);
    write_float(e, i, value);
}

// A true condition picks min, so a condition of PT is a plain min and its negation a plain max.
void mx_emit_fmnmx(Emitter& e, Instruction i) {
    write_float(e, i,
                fmt::format("{0} ? min({1}, {2}) : max({1}, {2})", e.predicate(i, field::condition),
                            operand_a(e, i), operand_b(e, i)));
}

void mx_emit_mufu(Emitter& e, Instruction i) {
    constexpr std::string_view openings[] = {"cos(",         "sin(", "exp2(", "log2(", "(1.0 / ",
                                             "inversesqrt(", "",     "",      "sqrt("};
    const unsigned function = i[field::mufu_function];
    // Operations 6 and 7 are gaps in the table. The size test comes first to keep the lookup in
    // range.
    if (function >= std::size(openings) || openings[function].empty())
        return e.mx_fail("MUFU", "MUFU operation {}", function);
    write_float(e, i, fmt::format("{}{})", openings[function], operand_a(e, i)));
}

// GLSL's sin, cos and exp2 need no range reduction in front of them.
void mx_emit_rro(Emitter& e, Instruction i) { write_float(e, i, operand_b(e, i)); }

}  // namespace ks::gfx::shader
