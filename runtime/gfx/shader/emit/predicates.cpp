/*
 * Turns comparisons, predicate logic and selections into GLSL. The helpers return a boolean
 * expression as text, and the emitters pass it on according to the result wanted: write_truth for
 * a register, write_predicate_pair for two predicates, write_selection for a choice between
 * operands. P2R and R2P stand apart, copying predicates into the bits of a register and back.
 */
#include "gfx/shader/emit/conditions.h"
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

std::string compare_floats(Emitter& e, Instruction i) {
    const field::FloatLayout layout = field::float_layout(i.op(), i.form());
    return float_comparison(i[field::float_compare], float_operand(i, layout.a, e.a(i)),
                            float_operand(i, layout.b, e.float_b(i)));
}

std::string compare_integers(Emitter& e, Instruction i) {
    // Both comparison functions take the same arguments, so the extend bit only has to choose
    // which one is called.
    const auto compare = i.has(field::compare_extend) ? extended_comparison : integer_comparison;
    return compare(i[field::integer_compare], e.a(i), e.b(i), i.has(field::is_signed));
}

std::string combine_predicates(Emitter& e, Instruction i) {
    return boolean_operation(e, i[field::pset_combine], e.predicate(i, field::pset_a),
                             e.predicate(i, field::pset_b));
}

// The statement of a SET instruction: all ones or 1.0 for true.
void write_truth(Emitter& e, Instruction i, std::string_view value, Field as_float) {
    // res is worked out before any condition code changes, which matters for CSET, whose condition
    // reads those codes.
    e.mx_append("uint res = {} ? {} : 0u; {} = res;", combined(e, i, value),
                i.has(as_float) ? "0x3f800000u" : "0xffffffffu", e.dest(i));
    // CSET sets the codes itself. All ones is negative as an integer, so the sign follows the
    // result, whereas 1.0 has a clear sign bit; carry and overflow are cleared.
    if (i.has(field::cc) && i.op() == Op::cset)
        e.mx_append(" cz = res == 0u; cs = {}; ccf = false; cov = false;",
                    i.has(as_float) ? "false" : "res != 0u");
    else if (i.has(field::cc))
        e.set_integer_cc("res");
}

void write_selection(Emitter& e, Instruction i, std::string_view condition, std::string_view b) {
    e.mx_append("{} = {} ? {} : {};", e.dest(i), condition, e.a(i), b);
}

}  // namespace

void mx_emit_fset(Emitter& e, Instruction i) {
    write_truth(e, i, compare_floats(e, i), field::fset_as_float);
}

void mx_emit_fsetp(Emitter& e, Instruction i) { write_predicate_pair(e, i, compare_floats(e, i)); }

void mx_emit_fcmp(Emitter& e, Instruction i) {
    // The empty field description stands for an operand without modifiers. c is only tested
    // against zero, and the values chosen between are a and b.
    const std::string c = float_operand(i, {}, e.c(i));
    write_selection(e, i, float_comparison(i[field::float_compare], c, "0.0"), e.float_b(i));
}

void mx_emit_iset(Emitter& e, Instruction i) {
    write_truth(e, i, compare_integers(e, i), field::set_as_float);
}

void mx_emit_isetp(Emitter& e, Instruction i) {
    write_predicate_pair(e, i, compare_integers(e, i));
}

void mx_emit_icmp(Emitter& e, Instruction i) {
    write_selection(
        e, i, integer_comparison(i[field::integer_compare], e.c(i), "0u", i.has(field::is_signed)),
        e.b(i));
}

void mx_emit_pset(Emitter& e, Instruction i) {
    write_truth(e, i, combine_predicates(e, i), field::set_as_float);
}

// As in the other SETP instructions, the second destination takes the first result's negation
// before the third predicate joins it.
void mx_emit_psetp(Emitter& e, Instruction i) {
    const std::string first = combine_predicates(e, i);
    // Both results are computed before either predicate is written, because a destination may also
    // be one of the inputs.
    e.mx_append("bool qa = {}, qb = {};", combined(e, i, first), combined(e, i, "!" + first));
    e.set_predicate(i[field::first_predicate], "qa");
    e.set_predicate(i[field::second_predicate], "qb");
}

void mx_emit_cset(Emitter& e, Instruction i) {
    write_truth(e, i, condition_code_test(e, i[field::cset_test]), field::set_as_float);
}

void mx_emit_csetp(Emitter& e, Instruction i) {
    write_predicate_pair(e, i, condition_code_test(e, i[field::cset_test]));
}

void mx_emit_sel(Emitter& e, Instruction i) {
    write_selection(e, i, e.predicate(i, field::condition), e.b(i));
}

void mx_emit_p2r(Emitter& e, Instruction i) {
    if (i.has(field::moves_condition_code))
        return e.fail_untranslated(i);
    const std::uint32_t mask = i[field::imm19] & 0xff;
    const unsigned shift = 8 * i[field::predicate_byte];
    // Clears the masked bits of the chosen byte and keeps the rest of a. Mask 0x05 with byte 1
    // gives a shift of 8 and an and with 0xfffffaff; P0 and P2 then set bits 8 and 10 if they are
    // true.
    e.mx_append("uint res = {} & {};", e.a(i), literal(~(mask << shift)));
    // Only predicates below true_predicate are tested.
    for (const unsigned p : set_bits(bits(mask, 0, true_predicate)))
        e.mx_append(" if ({}) res |= {};", e.predicate(p), literal(1u << (shift + p)));
    e.mx_append(" {} = res;", e.dest(i));
}

void mx_emit_r2p(Emitter& e, Instruction i) {
    if (i.has(field::moves_condition_code))
        return e.fail_untranslated(i);
    e.mx_append("uint src = {}, msk = {};", e.a(i), e.b(i));
    // The mask is an operand, so its bits are tested in the shader, and a predicate whose bit is
    // clear keeps its value. Only the source bit moves with the byte: for byte 2, predicate 3
    // tests mask bit 3 and takes source bit 19.
    for (unsigned p = 0; p < true_predicate; ++p) {
        e.mx_append(" if ((msk >> {}u & 1u) != 0u) {} = (src >> {}u & 1u) != 0u;", p,
                    e.predicate(p), 8 * i[field::predicate_byte] + p);
    }
}

}  // namespace ks::gfx::shader
