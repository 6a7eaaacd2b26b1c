/*
 * Emits GLSL for conversions between and within floats and integers of various widths. Each
 * emitter refuses the sizes it cannot handle, fetches the source as an expression of the right
 * type, applies modifiers and rounding, and writes the result. The size checks come first because
 * the helpers rely on them for their shifts and field widths.
 */
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

namespace convert = field::convert;

// Each step doubles the width, so bits_of can shift 8 by the number: byte 8, half 16, word 32,
// double_word 64.
enum Size : unsigned { byte, half, word, double_word };

constexpr std::string_view rounding_functions[] = {"roundEven", "floor", "ceil", "trunc"};

unsigned bits_of(unsigned size) { return 8u << size; }

bool is_half_or_word(unsigned size) { return size == half || size == word; }

void fail_sizes(Emitter& e, Instruction i, std::string_view construct) {
    // The message takes the name up to the dot, so F2F.F64 reads as F2F.
    e.mx_fail(construct, "{} with sizes {} -> {}", construct.substr(0, construct.find('.')),
              i[convert::source_size], i[convert::dest_size]);
}

std::string float_source(Emitter& e, Instruction i) {
    if (i[convert::source_size] == word)
        return float_operand(i, convert::signs, e.float_b(i));
    // unpackHalf2x16 yields both halves and the half field picks one. The absolute value is taken
    // before the negation, so both together give -abs(x).
    return fmt::format("{}{}(unpackHalf2x16({})[{}])", when(i.has(convert::signs.negate), "-"),
                       when(i.has(convert::signs.absolute), "abs"), e.b(i), i[convert::half]);
}

// An int if the source is signed, else a uint.
std::string integer_source(Emitter& e, Instruction i) {
    std::string value = e.b(i);
    // The cast comes before the extraction because bitfieldExtract extends the sign only for an
    // int: a byte of 0xf0 becomes -16, and 240 as a uint.
    if (i.has(convert::source_signed))
        value = fmt::format("int({})", value);
    const unsigned width = bits_of(i[convert::source_size]);
    if (width == 32)
        return value;
    // The selector counts bytes and is rounded down to the field's width, so byte 3 of a half
    // source gives bit 24, then 16, the upper half.
    return fmt::format("bitfieldExtract({}, {}, {})", value,
                       align_down(8 * i[convert::byte], width), width);
}

std::string saturated_integer(Instruction i) {
    const bool from_signed = i.has(convert::source_signed);
    const bool to_signed = i.has(convert::dest_signed);
    // For a signed byte the shift is 32 - 8 + 1 = 25, which leaves 127, and its complement is -128
    // as an int. An unsigned byte leaves 255. Sizes above a word would make the shift invalid; the
    // caller has refused them.
    const std::uint32_t largest = ~0u >> (32 - bits_of(i[convert::dest_size]) + to_signed);
    if (from_signed && to_signed)
        return fmt::format("uint(clamp(v, int({}), int({})))", literal(~largest), literal(largest));
    // A negative signed source must become 0 before the cast, or it would turn into a huge uint
    // and clamp to the largest value.
    return fmt::format("clamp({}, {}, {})", from_signed ? "uint(max(v, 0))" : "uint(v)", literal(0),
                       literal(largest));
}

}  // namespace

void mx_emit_f2f(Emitter& e, Instruction i) {
    const unsigned from = i[convert::source_size];
    const unsigned to = i[convert::dest_size];
    if (!is_half_or_word(from) || !is_half_or_word(to))
        return fail_sizes(e, i, "F2F.F64");
    if (from == half && i.form() == Form::imm)
        return e.mx_fail("F2F (imm)", "F2F immediate half");

    e.mx_append("float f = {};", float_source(e, i));
    // Rounding to a whole number applies only when the size stays the same.
    if (from == to && i.has(convert::to_integral))
        e.mx_append(" f = {}(f);", rounding_functions[i[convert::rounding]]);
    finish_float(e, i, field::float_layout(i.op(), i.form()), to == half);
}

void mx_emit_f2i(Emitter& e, Instruction i) {
    if (!is_half_or_word(i[convert::source_size]) || !is_half_or_word(i[convert::dest_size]))
        return fail_sizes(e, i, "F2I.64");
    // Bit 0 says signed and bit 1 says 16 bits wide, so a signed half destination passes 3.
    const unsigned kind = (i[convert::dest_size] == half ? 2 : 0) + i[convert::dest_signed];
    e.mx_append("{} = mx_f2i({}({}), {}u);", e.dest(i), rounding_functions[i[convert::rounding]],
                float_source(e, i), kind);
}

void mx_emit_i2f(Emitter& e, Instruction i) {
    if (i[convert::source_size] == double_word || !is_half_or_word(i[convert::dest_size]))
        return fail_sizes(e, i, "I2F.64");

    // The magnitude of the least int fits only a uint.
    std::string value = integer_source(e, i);
    if (i.has(convert::source_signed) && i.has(convert::signs.absolute))
        value = fmt::format("uint(abs({}))", value);
    e.mx_append("float f = float({});", value);
    // Negation waits until the value is a float, since the magnitude above may be a uint.
    if (i.has(convert::signs.negate))
        e.mx_append(" f = -f;");
    finish_float(e, i, {}, i[convert::dest_size] == half);
    // The flags describe f as finish_float leaves it, so this must come after that call.
    if (i.has(field::cc))
        e.mx_append(" cz = f == 0.0; cs = f < 0.0; ccf = false; cov = false;");
}

void mx_emit_i2i(Emitter& e, Instruction i) {
    const unsigned to = i[convert::dest_size];
    if (i[convert::source_size] == double_word || to == double_word)
        return e.mx_fail("I2I", "I2I width");

    const std::string value = integer_source(e, i);
    // An unsigned source is cast too, so that the steps below and saturated_integer can rely on an
    // int named v.
    e.mx_append("int v = {};", i.has(convert::source_signed) ? value : "int(" + value + ")");
    if (i.has(convert::signs.absolute))
        e.mx_append(" v = abs(v);");
    if (i.has(convert::signs.negate))
        e.mx_append(" v = -v;");

    // For 300 into an unsigned byte, saturation gives 255, while plain narrowing keeps the low
    // eight bits, 44. A word destination without saturation takes v unchanged.
    std::string result = "uint(v)";
    if (i.has(convert::saturate))
        result = saturated_integer(i);
    else if (to != word)
        result = extract(result, 0, bits_of(to), false);
    e.mx_append(" uint res = {}; {} = res;", result, e.dest(i));
    if (i.has(field::cc))
        e.set_integer_cc("res");
}

}  // namespace ks::gfx::shader
