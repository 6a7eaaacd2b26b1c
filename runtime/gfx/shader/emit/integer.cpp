/*
 * Turns integer arithmetic, minimum and maximum, moves and scaled-address instructions into GLSL
 * text. Each emitter reads the instruction's fields, gets operand and destination text from the
 * Emitter and appends statements built from them. The add and shift-add forms meet in write_sum,
 * which settles how negation, carry in and carry out are written; the three-input add, the 16-bit
 * multiply-add and the LEA pair build their own text. A form that can't be expressed is reported
 * before any statement is appended, so a refused instruction leaves no half-written code.
 */
#include <algorithm>

#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

// Negation is modular: 5u becomes 0u - 5u = 0xfffffffb. The brackets let the result stand beside
// other operators; a value that isn't negated comes back without any.
std::string negated_if(bool negate, std::string value) {
    return negate ? fmt::format("(0u - {})", value) : value;
}

// Both negation bits together ask for a + b + 1. Where the carry matters, a negated operand is its
// complement, and the 1 that completes it comes in as the carry: in the upper words of a wide
// subtraction the lower words' carry takes its place.
void write_sum(Emitter& e, Instruction i, const field::AddLayout& layout, const std::string& a) {
    const bool plus_one = i.has(layout.negate_a) && i.has(layout.negate_b);
    // With both bits set neither operand is negated, so the two single negations have to be
    // cleared here.
    const bool negate_a = i.has(layout.negate_a) && !plus_one;
    const bool negate_b = i.has(layout.negate_b) && !plus_one;
    const bool extend = i.has(layout.extend);
    // With no carry in or out, only the low 32 bits matter, and plain wrapping arithmetic gives
    // those.
    if (!extend && !i.has(layout.cc)) {
        return e.mx_append("{} = {} + {}{};", e.dest(i), negated_if(negate_a, a),
                           negated_if(negate_b, e.b(i)), when(plus_one, " + 1u"));
    }

    // A complement plus one gives the same low word as a negation but a different carry. For 5 -
    // 0, 5 + 0xffffffff + 1 carries out, which means no borrow, while 5 + (0u - 0u) would not.
    const std::string left = fmt::format("{}{}", when(negate_a, "~"), a);
    const std::string right = fmt::format("{}{}", when(negate_b, "~"), e.b(i));
    std::string_view carry = plus_one || negate_a || negate_b ? "1u" : "0u";
    if (extend)
        carry = plus_one ? "1u + uint(ccf)" : "uint(ccf)";
    if (i.has(layout.cc))
        e.mx_append("{} = mx_addc({}, {}, {});", e.dest(i), left, right, carry);
    else
        e.mx_append("{} = {} + {} + {};", e.dest(i), left, right, carry);
}

// The values are the encodings themselves, compared with raw instruction fields. Callers turn away
// no_part first, because part_of would treat it as the whole value.
enum Part : unsigned { whole, low_half, high_half, no_part };

// For 0x12345678 the low half is 0x5678 and the high half 0x1234. The value is pasted in without
// brackets, so it must bind tighter than & and >>.
std::string part_of(unsigned part, std::string value) {
    switch (part) {
    case low_half: return fmt::format("({} & 0xffffu)", value);
    case high_half: return fmt::format("({} >> 16)", value);
    default: return value;
    }
}

// Returns true once the failure has been reported, and the caller must then stop: neither LEA
// statement has a place for a carry in, condition codes or a predicate result.
bool refuses_lea(Emitter& e, Instruction i, std::string_view name) {
    const bool refused = i.has(field::lea_layout(i.op(), i.form()).extend) || i.has(field::cc) ||
                         i[field::result_predicate] != true_predicate;
    if (refused) {
        e.mx_fail(fmt::format("{} X/CC/P", name),
                  "{} with extend, condition code or predicate output", name);
    }
    return refused;
}

}  // namespace

void mx_emit_iadd(Emitter& e, Instruction i) {
    const field::AddLayout layout = field::add_layout(i.op(), i.form());
    if (i.has(layout.saturate))
        return e.mx_fail("IADD.SAT", "saturating IADD");
    write_sum(e, i, layout, e.a(i));
}

void mx_emit_iscadd(Emitter& e, Instruction i) {
    const field::AddLayout layout = field::add_layout(i.op(), i.form());
    const std::string shifted = fmt::format("{} << {}u", e.a(i), i[layout.shift]);
    // In GLSL + binds tighter than <<, so "r1 << 2u + r2" would shift by 2u + r2, and "~r1 << 2u"
    // would complement before shifting. Brackets can go only where the shift is an mx_addc
    // argument of its own.
    const bool is_whole_argument = i.has(layout.cc) && !i.has(layout.negate_a);
    write_sum(e, i, layout, is_whole_argument ? shifted : "(" + shifted + ")");
}

void mx_emit_iadd3(Emitter& e, Instruction i) {
    constexpr std::string_view shifts[] = {"", " l1 = l1 >> 16;", " l1 = l1 << 16;"};
    const field::Add3Layout layout = field::add3_layout(i.form());
    // One maximum checks all four fields. It has to come before the shifts table is used, since
    // that has entries for 0 to 2 only.
    if (std::max({i[layout.half_a], i[layout.half_b], i[layout.half_c], i[layout.shift]}) ==
        no_part)
        return e.mx_fail("IADD3", "IADD3 half/shift mode 3");

    // The half is taken first and then negated: the high half of 0x00020000 is 2, which becomes 0u
    // - 2u.
    const auto operand = [&](Field negate, Field half, std::string value) {
        return negated_if(i.has(negate), part_of(i[half], std::move(value)));
    };
    // The shift applies to a + b and the carry in, before c joins. If that sum is 0x00030005,
    // shift mode 1 leaves 3 and c is added to the 3.
    e.mx_append("uint l1 = {} + {}{};{}", operand(layout.negate_a, layout.half_a, e.a(i)),
                operand(layout.negate_b, layout.half_b, e.b(i)),
                when(i.has(layout.extend), " + uint(ccf)"), shifts[i[layout.shift]]);
    const std::string c = operand(layout.negate_c, layout.half_c, e.c(i));
    if (i.has(field::cc))
        e.mx_append(" {} = mx_addc(l1, {}, 0u);", e.dest(i), c);
    else
        e.mx_append(" {} = l1 + {};", e.dest(i), c);
}

void mx_emit_xmad(Emitter& e, Instruction i) {
    constexpr unsigned add_shifted_b = 4;
    const field::XmadLayout layout = field::xmad_layout(i.form());
    const unsigned mode = i[layout.mode];
    if (mode == no_part || mode > add_shifted_b)
        return e.mx_fail("XMAD.CSFU", "XMAD select mode {}", mode);

    const std::string b = i.form() == Form::imm ? fmt::format("0x{:x}u", i[field::imm16]) : e.b(i);
    // Each factor is one 16-bit half, at bit 0 or 16, so an unsigned product fits a word: 0xffff *
    // 0xffff = 0xfffe0001. As * binds tighter than <<, the optional shift moves the finished
    // product.
    e.mx_append("uint prod = {} * {}{};",
                extract(e.a(i), 16 * i[layout.high_a], 16, i.has(layout.signed_a)),
                extract(b, 16 * i[layout.high_b], 16, i.has(layout.signed_b)),
                when(i.has(layout.shift_product), " << 16"));

    const std::string addend =
        mode == add_shifted_b ? fmt::format("(({} << 16) + {})", b, e.c(i)) : part_of(mode, e.c(i));
    const bool extend = i.has(layout.extend);
    if (i.has(field::cc))
        e.mx_append(" uint res = mx_addc(prod, {}, {});", addend, extend ? "uint(ccf)" : "0u");
    else
        e.mx_append(" uint res = prod + {}{};", addend, when(extend, " + uint(ccf)"));
    // Keeps the low half of the sum and puts b's low half above it: 0x12345678 with b = 0xabcd
    // gives 0xabcd5678.
    if (i.has(layout.merge))
        e.mx_append(" res = (res & 0xffffu) | ({} << 16);", b);
    // The destination is written last because the merge still reads b, which may be the same
    // register.
    e.mx_append(" {} = res;", e.dest(i));
}

void mx_emit_imnmx(Emitter& e, Instruction i) {
    if (i.has(field::imnmx_mode))
        return e.mx_fail("IMNMX.XLO", "IMNMX mode {}", i[field::imnmx_mode]);
    const std::string a = e.a(i);
    const std::string b = e.b(i);
    const bool is_signed = i.has(field::is_signed);
    // A true predicate selects the minimum, a false one the maximum. The result passes through res
    // so that the condition codes can be taken from it after the destination has been written.
    e.mx_append("uint res = {} ? {} : {}; {} = res;", e.predicate(i, field::condition),
                extreme("min", a, b, is_signed), extreme("max", a, b, is_signed), e.dest(i));
    if (i.has(field::cc))
        e.set_integer_cc("res");
}

void mx_emit_lea(Emitter& e, Instruction i) {
    if (refuses_lea(e, i, "LEA.LO"))
        return;
    const field::LeaLayout layout = field::lea_layout(i.op(), i.form());
    // With a = 3, a shift of 2 and b = 0x100 this gives 0x10c. The negation is applied to a before
    // the shift.
    e.mx_append("{} = {} + (({}{}) << {}u);", e.dest(i), e.b(i), when(i.has(layout.negate), "-"),
                e.a(i), i[layout.shift]);
}

void mx_emit_lea_hi(Emitter& e, Instruction i) {
    if (refuses_lea(e, i, "LEA.HI"))
        return;
    const field::LeaLayout layout = field::lea_layout(i.op(), i.form());
    // The upper word of (c:a) << shift, plus b. Shifting right by 32 - shift brings those bits
    // into the low word: a = 0xf0000000, c = 1 and shift 4 give 0x1f0000000 >> 28 = 0x1f. Negation
    // works on the whole 64-bit pair, so a borrow from the low word reaches the high one.
    e.mx_append(
        "uint64_t lo = packUint2x32(uvec2({}, {}));{} {} = {} + unpackUint2x32(lo >> {}u).x;",
        e.a(i), e.c(i), when(i.has(layout.negate), " lo = ~lo + 1ul;"), e.dest(i), e.b(i),
        32 - i[layout.shift]);
}

void mx_emit_mov(Emitter& e, Instruction i) { e.mx_append("{} = {};", e.dest(i), e.b(i)); }

// Turns a vertex's index into the handle that attribute loads take, which here is the index.
void mx_emit_isberd(Emitter& e, Instruction i) {
    if (std::ranges::any_of(field::isberd_modes, [&](Field mode) { return i.has(mode); }))
        return e.fail_form(i);
    e.mx_append("{} = {};", e.dest(i), e.a(i));
}

}  // namespace ks::gfx::shader
