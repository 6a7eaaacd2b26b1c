/*
 * Builds, for an op and its form, the description of how the instruction is written: which
 * modifiers and operands it takes, which bit fields they fill and which bits are set regardless.
 * syntax_of offers the pair to one family function after another; a family returns a Syntax for
 * its own ops and nothing for the rest. The families put their tables together from small helpers
 * for recurring operands and modifiers, and take field positions that differ between ops or forms
 * from the layout functions in field. No text is parsed here and no state is kept between calls.
 */
#include "sample/shader_asm/syntax.h"

namespace ks::shader_asm {
namespace {

using field::Signs;
using gfx::shader::Form;
using gfx::shader::Op;
using gfx::shader::true_predicate;
using gfx::shader::zero_register;
using Family = std::optional<Syntax>;

// Passed as the default of one_of, this empty value means there is none, so the modifier has to be
// written. Elsewhere that argument is the value taken when the word is left out, as the 1 in
// signedness() stands for S32.
constexpr std::optional<unsigned> required;
// In these lists a word's position is the value put in the field, so words can't be reordered or
// dropped: LT is 1 and T is 15 here, but T is 7 among the integer tests.
constexpr std::string_view float_tests = "F LT EQ LE GT NE GE NUM NAN LTU EQU LEU GTU NEU GEU T";
constexpr std::string_view integer_tests = "F LT EQ LE GT NE GE T";
// The dashes hold the place of values that have no name. T is 15 and OFT 23, the six dashes cover
// 24 to 29, and so RLE comes out as 30 and RGT as 31.
constexpr std::string_view condition_code_tests =
    "F LT EQ LE GT NE GE NUM NAN LTU EQU LEU GTU NEU GEU T OFF LO SFF LS HI SFT HS OFT - - - - - - "
    "RLE RGT";
constexpr std::string_view connectives = "AND OR XOR";
constexpr std::string_view sizes = "U8 S8 U16 S16 32 64 128";

Operand dest() { return reg(field::dest); }

Operand a() { return reg(field::a); }

// or_else names what is taken when the operand isn't written; here it is PT, the predicate that is
// always true.
Operand condition() { return predicate(field::condition).or_else("PT"); }

Operand first_predicate() { return predicate(field::first_predicate); }

Operand second_predicate() { return predicate(field::second_predicate).or_else("PT"); }

// An optional operand in first place: when it isn't written, the result goes to PT, which discards
// it.
Operand result_predicate() { return predicate(field::result_predicate).or_else("PT"); }

Modifier cc() { return option("CC", field::cc); }

Modifier combine() { return one_of(field::combine, connectives); }

Modifier signedness() { return one_of(field::is_signed, "U32 S32", 1); }

// Tells where B comes from in each form. In the rc form the constant is C, so B's register moves
// to the field that C has otherwise; c() is the counterpart, and the two must agree. kind matters
// only for immediates: it tells whether the literal is read as an integer, a float or a pair of
// halves.
Operand b(Form form, Immediate kind = Immediate::integer) {
    switch (form) {
    case Form::cbuf: return constant();
    case Form::rc: return reg(field::c);
    case Form::imm: return short_immediate(kind);
    case Form::imm32: return long_immediate(kind);
    default: return reg(field::b);
    }
}

// With a 32-bit immediate, C is the destination and is not written out.
Operand c(Form form) {
    if (form == Form::imm32)
        return named({{{"DEST", 0}}});
    return form == Form::rc ? constant() : reg(field::c);
}

// Lets C be left out in the 32-bit immediate form, where c() accepts just the word DEST, which
// adds no bits. In the other forms the operand is passed on unchanged and has to be written.
Operand implied_if_wide(Operand operand, Form form) {
    return form == Form::imm32 ? operand.or_else("DEST") : operand;
}

Family floats(Op op, Form form) {
    // Looked up before op is checked, and syntax_of calls this for ops of other families too, so
    // float_layout has to cope with ops that aren't floats. The same goes for the layout lookups
    // at the top of integers, halves and memory.
    const field::FloatLayout layout = field::float_layout(op, form);
    const Operand x = a().with(layout.a);
    const Operand y = b(form, Immediate::single).with(layout.b);
    const Modifier sat = option("SAT", layout.saturate);
    const std::vector<Modifier> arithmetic = {
        sat, option("CC", layout.cc), option("FMZ", layout.zero_mode, field::zero_factor_wins),
        one_of(layout.scale, "- D2 D4 D8 M8 M4 M2")};
    const Modifier test = one_of(field::float_compare, float_tests, required);
    switch (op) {
    case Op::fadd:
    case Op::fmul: return Syntax{arithmetic, {dest(), x, y}};
    case Op::ffma:
        return Syntax{arithmetic, {dest(), x, y, implied_if_wide(c(form).with(layout.c), form)}};
    case Op::fmnmx: return Syntax{{cc()}, {dest(), x, y, condition()}};
    case Op::mufu:
        return Syntax{
            {one_of(field::mufu_function, "COS SIN EX2 LG2 RCP RSQ RCP64H RSQ64H SQRT", required),
             sat},
            {dest(), x}};
    // The single source is B, so it can also be a constant or an immediate; mufu reads A, which is
    // a register in every form.
    case Op::rro: return Syntax{{}, {dest(), y}};
    case Op::fset:
        return Syntax{{test, combine(), option("BF", field::fset_as_float), cc()},
                      {dest(), x, y, condition()}};
    case Op::fsetp:
        return Syntax{{test, combine()},
                      {first_predicate(), second_predicate(), x, y, condition()}};
    case Op::fcmp: return Syntax{{test}, {dest(), x, y, c(form)}};
    default: return {};
    }
}

// The destination's type comes first: "I2F.F32.U8".
Family conversions(Op op, Form form) {
    namespace convert = field::convert;
    // For floats value 0 has no name and F16, F32 and F64 are 1, 2 and 3; for integers U8 is 0 and
    // U32 is 2. The default of 2 thus means 32 bits in both.
    const auto real = [](Field size) { return one_of(size, "- F16 F32 F64", 2); };
    // Joins size and sign into one word. one_of gives the unsigned names; the signed ones are
    // added with the same sizes plus the sign bit, so S16 is size 1 with the sign set. The default
    // gets the sign bit too, which makes a type that is left out S32. Dereferencing otherwise
    // relies on the 2 passed to one_of: with no default it would be empty.
    const auto whole = [](Field size, Field sign) {
        Modifier type = one_of(size, "U8 U16 U32 U64", 2);
        for (const auto& [name, value] : one_of(size, "S8 S16 S32 S64").choices)
            type.choices.emplace_back(name, value | put(sign, 1));
        *type.otherwise |= put(sign, 1);
        return type;
    };
    const Modifier to_integer = whole(convert::dest_size, convert::dest_signed);
    const Modifier from_integer = whole(convert::source_size, convert::source_signed);
    const Operand x =
        b(form, Immediate::single).with(one_of(convert::half, "H0 H1")).with(convert::signs);
    const Operand n = b(form).with(one_of(convert::byte, "B0 B1 B2 B3")).with(convert::signs);
    const Modifier sat = option("SAT", convert::saturate);

    Modifier rounding = one_of(convert::rounding, "ROUND FLOOR CEIL TRUNC");
    // For f2f a rounding word also sets to_integral. The bit is added to the written choices and
    // not to the default, so F2F.ROUND sets it although ROUND itself is value 0, while a plain F2F
    // leaves it clear. For f2i the bit is put as 0.
    for (auto& choice : rounding.choices)
        choice.second |= put(convert::to_integral, op == Op::f2f);
    switch (op) {
    case Op::f2f:
        // Both types have the same names here, so their order counts: the first one written is the
        // destination's, the second the source's. F2F.F16 alone therefore converts from the
        // default F32 to F16.
        return Syntax{{real(convert::dest_size), real(convert::source_size), rounding, sat, cc()},
                      {dest(), x}};
    case Op::f2i: return Syntax{{to_integer, real(convert::source_size), rounding}, {dest(), x}};
    case Op::i2f: return Syntax{{real(convert::dest_size), from_integer, cc()}, {dest(), n}};
    case Op::i2i: return Syntax{{to_integer, from_integer, sat, cc()}, {dest(), n}};
    default: return {};
    }
}

Syntax add(Op op, Form form) {
    const field::AddLayout layout = field::add_layout(op, form);
    Syntax syntax{
        {option("X", layout.extend), option("SAT", layout.saturate), option("CC", layout.cc)},
        {dest(), a().with(Signs{layout.negate_a}), b(form).with(Signs{layout.negate_b})}};
    // PO has no field of its own: it is the negate bits of A and B set together. Layouts without a
    // negate bit for A don't offer the word.
    if (layout.negate_a.exists())
        syntax.modifiers.push_back({{{"PO", put(layout.negate_a, 1) | put(layout.negate_b, 1)}}});
    if (op == Op::iscadd)
        syntax.operands.push_back(number(layout.shift));
    return syntax;
}

Syntax add3(Form form) {
    const field::Add3Layout layout = field::add3_layout(form);
    // Gives an operand its own half selection and negate bit. H0 is 1 and H1 is 2; the unnamed 0
    // applies when neither is written.
    const auto part = [](const Operand& operand, Field half, Field negate) {
        return operand.with(one_of(half, "- H0 H1")).with(Signs{negate});
    };
    return {{one_of(layout.shift, "- RS LS"), option("X", layout.extend), cc()},
            {dest(), part(a(), layout.half_a, layout.negate_a),
             part(b(form), layout.half_b, layout.negate_b),
             part(c(form), layout.half_c, layout.negate_c)}};
}

Syntax xmad(Form form) {
    const field::XmadLayout layout = field::xmad_layout(form);
    // A 16-bit immediate has no halves to choose from, so it is read as a plain number; a register
    // or constant takes H0 or H1.
    const Operand y =
        form == Form::imm ? number(field::imm16) : b(form).with(one_of(layout.high_b, "H0 H1"));
    // U16 and S16 are names of both sign modifiers, and the first one written goes to A. XMAD.S16
    // therefore makes only A signed; to make only B signed, write XMAD.U16.S16.
    return {{one_of(layout.signed_a, "U16 S16"), one_of(layout.signed_b, "U16 S16"),
             one_of(layout.mode, "- CLO CHI CSFU CBCC"), option("PSL", layout.shift_product),
             option("MRG", layout.merge), option("X", layout.extend), cc()},
            {dest(), a().with(one_of(layout.high_a, "H0 H1")), y, c(form)}};
}

// A word that belongs to the instruction's name, such as HI in LEA.HI. It adds no bits, as the op
// already tells the variant, but nullopt means that it has to be written.
Modifier variant(std::string_view name) { return {{{name, 0}}, std::nullopt}; }

Family integers(Op op, Form form) {
    const field::LeaLayout lea = field::lea_layout(op, form);
    const Modifier test = one_of(field::integer_compare, integer_tests, required);
    const Modifier extend = option("X", field::compare_extend);
    switch (op) {
    case Op::iadd:
    case Op::iscadd: return add(op, form);
    case Op::iadd3: return add3(form);
    case Op::xmad: return xmad(form);
    case Op::imnmx:
        return Syntax{{signedness(), one_of(field::imnmx_mode, "- XLO XMED XHI"), cc()},
                      {dest(), a(), b(form), condition()}};
    case Op::lea:
        return Syntax{
            {option("X", lea.extend), cc()},
            {result_predicate(), dest(), a().with(Signs{lea.negate}), b(form), number(lea.shift)}};
    case Op::lea_hi:
        return Syntax{{variant("HI"), option("X", lea.extend), cc()},
                      {result_predicate(), dest(), a().with(Signs{lea.negate}), b(form), c(form),
                       number(lea.shift)}};
    case Op::mov: return Syntax{{}, {dest(), b(form)}};
    case Op::isberd: return Syntax{{}, {dest(), a()}};
    case Op::iset:
        return Syntax{
            {test, signedness(), extend, combine(), option("BF", field::set_as_float), cc()},
            {dest(), a(), b(form), condition()}};
    case Op::isetp:
        return Syntax{{test, signedness(), extend, combine()},
                      {first_predicate(), second_predicate(), a(), b(form), condition()}};
    case Op::icmp: return Syntax{{test, signedness()}, {dest(), a(), b(form), c(form)}};
    default: return {};
    }
}

Syntax logic(Op op, Form form) {
    // layout.operation is used in two ways: lop fills it with one of four named operations, lop3
    // with a plain number, and only lop3 has the third source C.
    const field::LogicLayout layout = field::logic_layout(op, form);
    Syntax syntax{{one_of(layout.predicate_test, "F T Z NZ"), option("X", layout.extend),
                   option("CC", layout.cc)},
                  {dest(), a().with(Signs{layout.invert_a}), b(form).with(Signs{layout.invert_b})}};
    // Put in front because operands are listed in the order in which they are written, and only
    // when the layout has a field for it.
    if (layout.predicate.exists())
        syntax.operands.insert(syntax.operands.begin(), result_predicate());
    if (op == Op::lop3)
        syntax.operands.insert(syntax.operands.end(), {c(form), number(layout.operation)});
    else
        syntax.modifiers.push_back(one_of(layout.operation, "AND OR XOR PASS_B", required));
    return syntax;
}

Family bit_operations(Op op, Form form) {
    const Modifier wrap = option("W", field::shift_wrap);
    const Modifier reverse = option("BREV", field::bit_reverse);
    const Operand invertible = b(form).with(Signs{field::invert});
    switch (op) {
    case Op::lop:
    case Op::lop3: return logic(op, form);
    case Op::shl:
        return Syntax{{wrap, option("X", field::shl_extend), cc()}, {dest(), a(), b(form)}};
    case Op::shr:
        return Syntax{{signedness(), wrap, reverse, option("X", field::shr_extend), cc()},
                      {dest(), a(), b(form)}};
    case Op::shf_l:
    case Op::shf_r:
        // The type's value 1 has no name: 32 is 0, U64 is 2 and S64 is 3. The direction is already
        // settled by the op, so L or R only has to match it.
        return Syntax{
            {variant(op == Op::shf_l ? "L" : "R"), one_of(field::funnel::type, "32 - U64 S64"),
             option("HI", field::funnel::high), option("W", field::funnel::wrap), cc()},
            {dest(), a(), b(form), c(form)}};
    case Op::bfe: return Syntax{{signedness(), reverse, cc()}, {dest(), a(), b(form)}};
    case Op::bfi: return Syntax{{cc()}, {dest(), a(), b(form), c(form)}};
    case Op::popc: return Syntax{{cc()}, {dest(), invertible}};
    case Op::flo:
        return Syntax{{signedness(), option("SH", field::flo_as_shift), cc()},
                      {dest(), invertible}};
    default: return {};
    }
}

Family predicates(Op op, Form form) {
    // Shares its three words with combine(), so the order in which they are written decides:
    // PSET.AND.OR puts AND in pset_combine and OR in combine, and a lone OR goes to pset_combine.
    const Modifier first_combine = one_of(field::pset_combine, connectives);
    const Modifier test = one_of(field::cset_test, condition_code_tests, required);
    const Modifier as_float = option("BF", field::set_as_float);
    const Modifier byte = one_of(field::predicate_byte, "B0 B1 B2 B3");
    const Operand p = predicate(field::pset_a);
    const Operand q = predicate(field::pset_b);
    switch (op) {
    case Op::pset:
        return Syntax{{first_combine, combine(), as_float, cc()}, {dest(), p, q, condition()}};
    case Op::psetp:
        // The second result has no PT fallback here, unlike in csetp. The operands after it, p and
        // q, are predicates too, so its absence couldn't be seen from the kind of operand that
        // follows.
        return Syntax{{first_combine, combine()},
                      {first_predicate(), predicate(field::second_predicate), p, q, condition()}};
    case Op::cset: return Syntax{{test, combine(), as_float, cc()}, {dest(), condition()}};
    case Op::csetp:
        return Syntax{{test, combine()}, {first_predicate(), second_predicate(), condition()}};
    // The predicate that selects has to be written, so condition(), which would fall back to PT,
    // isn't used although the field is the same.
    case Op::sel: return Syntax{{}, {dest(), a(), b(form), predicate(field::condition)}};
    case Op::p2r: return Syntax{{byte}, {dest(), a(), b(form)}};
    case Op::r2p: return Syntax{{byte}, {a(), b(form)}};
    default: return {};
    }
}

// An immediate pair is written as one word, the high half first.
Family halves(Op op, Form form) {
    const field::HalfLayout layout = field::half_layout(op, form);
    // Swizzle 0 is H1_H0, which applies when no word follows the operand; F32 is 1, and H0_H0 and
    // H1_H1, which repeat one half, are 2 and 3.
    const auto pair = [](const Operand& operand, const field::HalfOperand& where) {
        return operand.with(one_of(where.swizzle, "H1_H0 F32 H0_H0 H1_H1")).with(where.signs);
    };
    const Operand x = pair(a(), layout.a);
    const Operand y = pair(b(form, Immediate::half_pair), layout.b);
    const std::vector<Modifier> arithmetic = {
        one_of(layout.output, "F16_V2 F32 MRG_H0 MRG_H1"), option("SAT", layout.saturate),
        option("FMZ", layout.zero_mode, field::zero_factor_wins)};
    const Modifier test = one_of(layout.compare, float_tests, required);
    switch (op) {
    case Op::hadd2:
    case Op::hmul2: return Syntax{arithmetic, {dest(), x, y}};
    case Op::hfma2:
        return Syntax{arithmetic, {dest(), x, y, implied_if_wide(pair(c(form), layout.c), form)}};
    case Op::hset2:
        // hset2 and hsetp2 use one layout field under two words: BF here, H_AND there.
        return Syntax{{test, combine(), option("BF", layout.as_float_or_both)},
                      {dest(), x, y, condition()}};
    case Op::hsetp2:
        return Syntax{{test, combine(), option("H_AND", layout.as_float_or_both)},
                      {first_predicate(), second_predicate(), x, y, condition()}};
    default: return {};
    }
}

Family video(Op op, Form form) {
    namespace video = field::video;
    // B0 to B3 are values 0 to 3, H0 and H1 are 4 and 5; without a word the operand is taken
    // whole.
    const auto part = [](Field where) {
        return one_of(where, "B0 B1 B2 B3 H0 H1", video::whole_word);
    };
    const Operand x = a().with(part(video::part_a));
    // B is a register, or a part of one, or else a 16-bit number. setting adds b_is_register only
    // when the first alternative is the one written, so a number leaves that bit clear.
    const Operand y =
        either(b(form).with(part(video::part_b)).setting(put(video::b_is_register, 1)),
               number(field::imm16));
    const Modifier sign_a = one_of(video::signed_a, "U S");
    const Modifier sign_b = one_of(video::signed_b, "U S");
    switch (op) {
    case Op::vmad: return Syntax{{sign_a, sign_b, cc()}, {dest(), x, y, c(form)}};
    case Op::vmnmx:
        return Syntax{
            {sign_a, sign_b, option("SD", video::signed_result), option("MX", video::maximum), cc(),
             one_of(video::second_operation, "MRG_16H MRG_16L MRG_8B0 MRG_8B2 ACC MIN MAX",
                    required)},
            {dest(), x, y, c(form)}};
    case Op::vsetp:
        // GT doesn't follow LE directly: the twelve dashes skip 4 to 15, which makes GT 16 and T
        // 19.
        return Syntax{
            {one_of(video::compare, "F LT EQ LE - - - - - - - - - - - - GT NE GE T", required),
             sign_a, sign_b},
            {first_predicate(), second_predicate(), x, y, condition()}};
    default: return {};
    }
}

Family control(Op op, Form) {
    // Unlike the comparisons, flow instructions may leave the test out and then get always_test.
    const Modifier test = one_of(field::flow_test, condition_code_tests, field::always_test);
    switch (op) {
    case Op::bra: return Syntax{{test}, {label()}};
    case Op::brx: return Syntax{{test}, {jump_register()}};
    case Op::ssy:
    case Op::pbk:
    case Op::pcnt:
    case Op::pexit: return Syntax{{}, {label()}};
    case Op::sync:
    case Op::brk:
    case Op::cont:
    case Op::exit:
    case Op::kil: return Syntax{{test}, {}};
    // Nothing can be written after the name, so the kind of barrier comes from the fixed bits
    // alone.
    case Op::bar: return Syntax{{}, {}, field::plain_barrier};
    default: return {};
    }
}

// Accepts a name from the table or the plain number, which reaches the registers that have no name
// here. Both fill the same field: TID.X and 0x21 give equal bits.
Operand special_register() {
    constexpr std::pair<std::string_view, unsigned> numbers[] = {
        {"LANEID", 0x00}, {"INVOCATION_ID", 0x11}, {"TID.X", 0x21},   {"TID.Y", 0x22},
        {"TID.Z", 0x23},  {"CTAID.X", 0x25},       {"CTAID.Y", 0x26}, {"CTAID.Z", 0x27}};
    Modifier names;
    for (const auto& [name, value] : numbers)
        names.choices.emplace_back(name, put(field::special_register, value));
    return either(named(names), number(field::special_register));
}

Family warp(Op op, Form form) {
    namespace shuffle = field::shuffle;
    switch (op) {
    case Op::vote:
        // A vote that is only wanted for its predicate can leave out the destination, which then
        // becomes RZ.
        return Syntax{{one_of(field::vote_mode, "ALL ANY EQ", required)},
                      {dest().or_else("RZ"), predicate(field::vote_predicate), condition()}};
    case Op::shfl:
        // Lane and control are chosen independently: a number goes to a field of its own and also
        // sets the flag that marks it as immediate, while the other alternative leaves that flag
        // clear.
        return Syntax{
            {one_of(shuffle::mode, "IDX UP DOWN BFLY", required)},
            {result_predicate(), dest(), a(),
             either(b(form), number(shuffle::lane).setting(put(shuffle::lane_is_immediate, 1))),
             either(c(form),
                    number(shuffle::control).setting(put(shuffle::control_is_immediate, 1)))}};
    case Op::fswzadd: return Syntax{{cc()}, {dest(), a(), b(form), number(field::fswzadd_pattern)}};
    case Op::s2r: return Syntax{{}, {dest(), special_register()}};
    default: return {};
    }
}

// ALD takes the vertex of a patch last; IPA the reciprocal of position.w, then the register that
// holds its offset.
Family attributes(Op op, Form form) {
    // The size is held as the number of words beyond the first, so 32 is 0 and 128 is 3.
    const std::vector<Modifier> modifiers = {one_of(field::attribute::extra_words, "32 64 96 128"),
                                             option("P", field::attribute::patch),
                                             option("O", field::attribute::output)};
    const Operand where = attribute(field::attribute::address);
    // Writing NONE, or nothing, puts the zero register in B and leaves the mode alone. A written
    // multiplier also sets the mode to multiply, so that operand and mode can't disagree.
    const Operand multiplier = either(named({{{"NONE", put(field::b, zero_register)}}}),
                                      b(form).setting(put(field::ipa::mode, field::ipa::multiply)));
    switch (op) {
    case Op::ald: return Syntax{modifiers, {dest(), where, c(form).or_else("RZ")}};
    // A store is written with the address first. The register still comes from the field that
    // dest() names, although it is the source here; stg, stl and sts do the same.
    case Op::ast: return Syntax{modifiers, {where, dest()}};
    case Op::ipa:
        return Syntax{{one_of(field::ipa::sample_mode, "- CENTROID OFFSET"),
                       option("SAT", field::ipa::saturate)},
                      {dest(), attribute(field::ipa::word, 4), multiplier.or_else("NONE"),
                       c(form).or_else("RZ")}};
    default: return {};
    }
}

Family memory(Op op, Form) {
    const Modifier size = one_of(field::access_size, sizes, field::b32);
    const Operand where = address(field::access_offset);
    const field::AtomicLayout atomic = field::atomic_layout(op);
    // EXCH is 8 and SAFEADD 10, with the dash holding the place of 9. The operation must be named,
    // while the type falls back to U32.
    const std::vector<Modifier> atomic_modifiers = {
        one_of(atomic.operation, "ADD MIN MAX INC DEC AND OR XOR EXCH - SAFEADD", required),
        one_of(atomic.type, "U32 S32 U64 F32")};
    switch (op) {
    case Op::ldc: return Syntax{{size}, {dest(), indexed_constant()}};
    case Op::ldg:
    case Op::ldl:
    case Op::lds: return Syntax{{size}, {dest(), where}};
    case Op::stg:
    case Op::stl:
    case Op::sts: return Syntax{{size}, {where, dest()}};
    case Op::atom:
        return Syntax{atomic_modifiers, {dest(), address(atomic.offset), reg(atomic.value)}};
    case Op::atoms:
        return Syntax{atomic_modifiers, {dest(), address(atomic.offset, 4), reg(atomic.value)}};
    // The same as atom without a destination, since red hands no old value back.
    case Op::red: return Syntax{atomic_modifiers, {address(atomic.offset), reg(atomic.value)}};
    default: return {};
    }
}

// "SUST.2D R0, R4, i0, rgba": data, coordinates, the slot or a handle's register, and the
// components or, to bypass the image's format, a size such as "32".
Family images(Op op, Form form) {
    namespace image = field::image;
    if (op != Op::suld && op != Op::sust)
        return {};
    // A slot such as i0 sets constant_handle; a handle held in a register is read as C and leaves
    // the bit clear.
    const Operand handle = either(image_slot().setting(put(image::constant_handle, 1)), c(form));
    // Writing a size in place of the components also sets the sized bit; "32" puts 4, its position
    // in sizes, in the size field. The fallback RGBA is a component list, so an operand that is
    // left out never means a size.
    const Operand size = named(one_of(image::size, sizes)).setting(put(image::sized, 1));
    return Syntax{{one_of(image::dimension, "1D BUFFER ARRAY_1D 2D ARRAY_2D 3D", 3)},
                  {dest(), a(), handle, either(components(image::mask), size).or_else("RGBA")}};
}

// "TEX.LL R0, R4, R8, t0, rg": result, coordinates, further operands, unit, components.
Family textures(Op op, Form form) {
    namespace texture = field::texture;
    // The array types sit right after their plain ones: 1D is 0, ARRAY_1D 1, 2D 2 and ARRAY_2D 3.
    // The default is 2D.
    const Modifier type =
        one_of(texture::type, "1D ARRAY_1D 2D ARRAY_2D 3D ARRAY_3D CUBE ARRAY_CUBE", 2);
    const Modifier compare = option("DC", texture::compare);
    const std::vector<Operand> operands = {dest(), a(), b(form).or_else("RZ"), texture_unit(),
                                           components(texture::mask)};
    // No operand writes this predicate, so the field is fixed to the one that is always true; left
    // at 0 it would name P0.
    const Bits no_predicate = put(texture::predicate, true_predicate);
    switch (op) {
    case Op::tex:
        // LZ, LB and LL are values of one field and so exclude each other, whereas tld has a
        // single bit for LL.
        return Syntax{
            {type, one_of(texture::tex_lod_mode, "- LZ LB LL"),
             option("AOFFI", texture::tex_offset), compare, option("LC", texture::tex_clamp)},
            operands,
            no_predicate};
    case Op::tld:
        return Syntax{{type, option("LL", texture::tld_lod), option("AOFFI", texture::tld_offset),
                       option("MS", texture::tld_multisample), option("CL", texture::tld_clamp)},
                      operands,
                      no_predicate};
    case Op::tld4:
        return Syntax{{type, one_of(texture::tld4_component, "R G B A"),
                       one_of(texture::tld4_offsets, "- AOFFI PTP"), compare},
                      operands,
                      no_predicate};
    case Op::txd:
        return Syntax{
            {type, option("AOFFI", texture::txd_offset), option("LC", texture::txd_clamp)},
            operands,
            no_predicate};
    case Op::tmml: return Syntax{{type}, operands};
    case Op::txq:
        // The shared operand list doesn't fit: txq has no B, and it takes no type either. Its mode
        // is fixed to 1.
        return Syntax{{},
                      {dest(), a(), texture_unit(), components(texture::mask)},
                      put(texture::txq_mode, 1)};
    default: return {};
    }
}

// "TEXS R0, R2, R4, R5, t0": two results, the second RZ for up to two components; two sources.
Family short_textures(Op op, Form form) {
    namespace texture = field::texture;
    std::vector<Operand> operands = {dest(), reg(texture::second_dest), a(), b(form),
                                     texture_unit()};
    // Leaves before the swizzle is added: the component is a modifier here, and there is no
    // component list.
    if (op == Op::tld4s) {
        return Syntax{
            {one_of(texture::tld4s_component, "R G B A"), option("AOFFI", texture::tld4s_offset),
             option("DC", texture::compare), option("F16", texture::tld4s_half)},
            operands};
    }
    // Two lists fill the same field, so R and RGB are both 0, and RG and RGBA both 4. What tells
    // them apart is the second destination: RZ goes with the first list, another register with the
    // second. The words don't set that register, so whoever writes the instruction has to keep the
    // two in step, also when the swizzle is left out and RGBA is taken.
    operands.push_back(either(named(one_of(texture::swizzle, "R G B A RG RA GA BA")),
                              named(one_of(texture::swizzle, "RGB RGA RBA GBA RGBA")))
                           .or_else("RGBA"));
    const Modifier precision = one_of(texture::full_precision, "F16 F32", 1);
    // Dimension, level and comparison share one field, so each combination is a single word. The
    // default of 1 is 2D.
    constexpr std::string_view samples =
        "1D_LZ 2D 2D_LZ 2D_LL 2D_DC 2D_LL_DC 2D_LZ_DC ARRAY_2D ARRAY_2D_LZ ARRAY_2D_LZ_DC 3D 3D_LZ "
        "CUBE CUBE_LL";
    // In this list 2D is 2, hence the different default. Three values without a name follow
    // ARRAY_2D at 8, which puts 2D_LL_AOFFI at 12.
    constexpr std::string_view fetches =
        "1D 1D_LL 2D - 2D_AOFFI 2D_LL 2D_MS 3D ARRAY_2D - - - 2D_LL_AOFFI";
    switch (op) {
    case Op::texs: return Syntax{{one_of(texture::variant, samples, 1), precision}, operands};
    case Op::tlds: return Syntax{{one_of(texture::variant, fetches, 2), precision}, operands};
    default: return {};
    }
}

}  // namespace

Syntax syntax_of(Op op, Form form) {
    // The braced list needs one function type, which is why control and memory take a Form they
    // don't use. No op is claimed by two families, so their order doesn't change the result; a new
    // family has to keep it that way or be placed with care.
    for (const auto family :
         {floats, conversions, integers, bit_operations, predicates, halves, video, control, warp,
          attributes, memory, images, textures, short_textures}) {
        if (Family syntax = family(op, form))
            return *std::move(syntax);
    }
    // An op that no family claims gets an empty Syntax: no modifiers, no operands and no fixed
    // bits.
    return {};
}

}  // namespace ks::shader_asm
