/*
 * Writes GLSL for the video instructions, which work on a byte, a half or the whole of a register.
 * The operand helpers cut out the parts and widen them to 32 bits, and each emitter then combines
 * them as plain integers. Forms that are not handled are refused before any text is written.
 */
#include "gfx/shader/emit/conditions.h"
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

namespace video = field::video;

// The numbers of the bytes come first, then the two halves, then the whole word. Part 2 is bits 16
// to 23, and the part after `first_half` is bits 16 to 31.
std::string select_part(std::string value, unsigned part, bool is_signed) {
    if (part >= video::whole_word)
        return value;
    if (part >= video::first_half)
        return extract(value, 16 * (part - video::first_half), 16, is_signed);
    return extract(value, 8 * part, 8, is_signed);
}

std::string operand_a(Emitter& e, Instruction i) {
    return select_part(e.a(i), i[video::part_a], i.has(video::signed_a));
}

// An immediate fills the field that would select a register's part.
std::string operand_b(Emitter& e, Instruction i, unsigned register_part) {
    if (i.has(video::b_is_register))
        return select_part(e.b(i), register_part, i.has(video::signed_b));
    // Taken as a low half so that the sign is extended: 0xffff becomes -1 if B is signed and stays
    // 65535 if not.
    return select_part(fmt::format("{}u", i[field::imm16]), video::first_half,
                       i.has(video::signed_b));
}

// What VMNMX does with its result and C.
enum SecondOperation : unsigned {
    into_high_half,
    into_low_half,
    into_byte0,
    into_byte2,
    accumulate,
    minimum,
    maximum,
    none
};

// The first four operations put the result's low bits into C and keep the rest of C; into_byte2
// replaces bits 16 to 23. The caller must have ruled out `none`, for which `places` has no entry.
std::string second_operation(Instruction i, std::string_view result, std::string_view c) {
    constexpr std::string_view places[] = {"16, 16", "0, 16", "0, 8", "16, 8"};
    switch (const unsigned operation = i[video::second_operation]) {
    case accumulate: return fmt::format("({} + {})", result, c);
    case minimum: return extreme("min", result, c, i.has(video::signed_result));
    case maximum: return extreme("max", result, c, i.has(video::signed_result));
    default: return fmt::format("bitfieldInsert({}, {}, {})", c, result, places[operation]);
    }
}

}  // namespace

void mx_emit_vmnmx(Emitter& e, Instruction i) {
    // No saturation, and operands selected as whole words.
    constexpr std::uint64_t form_mask = 0x80007030000000, plain_form = 0x6020000000;
    if (i.has(field::cc) || i[video::second_operation] == none ||
        (i.word() & form_mask) != plain_form)
        return e.fail_form(i);

    const unsigned part_b = i[video::part_b] == video::whole_word ? video::whole_word : 0;
    const std::string result = extreme(i.has(video::maximum) ? "max" : "min", e.a(i),
                                       operand_b(e, i, part_b), i.has(video::signed_b));
    e.mx_append("uint vl = {}; {} = vl;", second_operation(i, result, e.c(i)), e.dest(i));
}

void mx_emit_vmad(Emitter& e, Instruction i) {
    if (i.has(field::cc) || i.has(video::vmad_modes))
        return e.fail_form(i);
    // The signs matter only in widening the parts, as the low 32 bits of the product and sum are
    // the same either way.
    e.mx_append("{} = {} * {} + {};", e.dest(i), operand_a(e, i), operand_b(e, i, i[video::part_b]),
                e.c(i));
}

void mx_emit_vsetp(Emitter& e, Instruction i) {
    // The usual three-bit comparison, with two bits that must be clear below its top one.
    const unsigned spread = i[video::compare];
    if (bits(spread, 2, 2) != 0)
        return e.mx_fail("VSETP", "compare op {}", spread);
    // Moves bit 4 down to bit 2: 0b10001 becomes 0b101.
    const unsigned comparison = bits(spread, 0, 2) | bits(spread, 4, 1) << 2;
    write_predicate_pair(
        e, i,
        integer_comparison(comparison, operand_a(e, i), operand_b(e, i, i[video::part_b]),
                           i.has(video::signed_b)));
}

}  // namespace ks::gfx::shader
