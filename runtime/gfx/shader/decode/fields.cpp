/*
 * Works out where the half-precision pair instructions keep their swizzles, signs and modifiers.
 * half_layout is the way in: it leaves 32-bit immediates to wide_layout and the other forms of
 * hfma2 to fma_layout, and builds the rest from the shared constants. A field that a form lacks
 * stays without width and reads 0, so a caller can read any member of the result.
 */
#include "gfx/shader/decode/fields.h"

namespace ks::gfx::shader::field {
namespace {

constexpr HalfOperand half_a{{47, 2}, {flag(43), flag(44)}};
constexpr HalfOperand half_b{{28, 2}, {flag(31), flag(30)}};
constexpr HalfOperand plain_half_a{half_a.swizzle, {}};
constexpr Field upper_swizzle{53, 2}, half_output{49, 2};
constexpr Field negate_cbuf = flag(56), absolute_cbuf = flag(54);

HalfLayout wide_layout(Op op) {
    HalfLayout layout{.a{upper_swizzle}};
    // The branches exclude each other because their bits overlap: bit 56 is either the sign of A
    // or the top of the zero mode, and bit 52 either the sign of C or saturation.
    if (op == Op::hadd2)
        layout.a.signs.negate = flag(56);
    else
        layout.zero_mode = {55, 2};
    if (op == Op::hfma2)
        layout.c.signs.negate = flag(52);
    else
        layout.saturate = flag(52);
    return layout;
}

HalfLayout fma_layout(Form form) {
    if (form == Form::reg) {
        // Bit 30 is the sign of C here, so B takes over just the negation of half_b and not its
        // absolute flag, which is the same bit.
        return {.a = plain_half_a,
                .b{half_b.swizzle, {half_b.signs.negate}},
                .c{{35, 2}, {flag(30)}},
                .output = half_output,
                .saturate = flag(32),
                .zero_mode{37, 2}};
    }
    const bool rc = form == Form::rc;
    // The swizzle at bit 53 goes to whichever of B and C is a register.
    return {.a = plain_half_a,
            .b{rc ? upper_swizzle : Field{}, {form == Form::imm ? Field{} : negate_cbuf}},
            .c{rc ? Field{} : upper_swizzle, {flag(51)}},
            .output = half_output,
            .saturate = flag(52),
            .zero_mode{57, 2}};
}

}  // namespace

HalfLayout half_layout(Op op, Form form) {
    if (form == Form::imm32)
        return wide_layout(op);
    if (op == Op::hfma2)
        return fma_layout(form);

    const bool registers = form == Form::reg;
    HalfLayout layout{.a = half_a};
    if (registers)
        layout.b = half_b;
    if (form == Form::cbuf && op != Op::hmul2)
        layout.b.signs.negate = negate_cbuf;
    if (form == Form::cbuf && op != Op::hset2)
        layout.b.signs.absolute = absolute_cbuf;

    if (op == Op::hset2 || op == Op::hsetp2) {
        layout.compare = registers ? Field{35, 4} : Field{49, 4};
        layout.as_float_or_both = flag(registers ? 49 : 53);
        // Compares leave early because bit 49 already belongs to their comparison or flag, where
        // the others have half_output.
        return layout;
    }
    layout.output = half_output;
    layout.saturate = flag(registers ? 32 : 52);
    if (op == Op::hmul2)
        layout.zero_mode = {39, 2};
    if (op == Op::hmul2 && registers)
        layout.a.signs.negate = {};
    return layout;
}

}  // namespace ks::gfx::shader::field
