// Our decoder against code that another encoder wrote: Mesa's nouveau compiler, which encodes these
// instructions for real GPUs. Each of its IR instructions names the operation and the modifiers of
// the word beside it; our decoder must read the same from the word.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "base/text.h"
#include "gfx/shader/decode/fields.h"
#include "tests/runtime/gfx/shader/maxwell_encoder.h"
#include "tests/runtime/gfx/shader/rig.h"
#include "tests/support/support.h"

namespace ks::gfx::test {
namespace {

using shader::Field;
using shader::Instruction;
using shader::Op;
namespace field = shader::field;

// Where a check found our reading and the encoder's apart.
class Findings {
public:
    // Keeps a reference, so the instruction must outlive the findings; the test declares it just
    // before them in the same loop pass.
    explicit Findings(const Instruction& i) : i_(i) {}

    // Agreement leaves no trace, so an empty text means that all compared values matched.
    // Differences pile up instead of stopping at the first.
    void same(std::string_view what, std::uint64_t ours, std::uint64_t theirs) {
        if (ours != theirs)
            text_ += fmt::format("\n  {}: ours {:#x}, the encoder's {:#x}", what, ours, theirs);
    }
    // A form without this field reads as 0. If the encoder's instruction carries the modifier all
    // the same, the difference is reported rather than skipped.
    void same(std::string_view what, Field where, std::uint64_t theirs) {
        same(what, where.exists() ? i_[where] : 0, theirs);
    }
    // The bool becomes 0 or 1, so the field should be a single bit.
    void flag(std::string_view what, Field where, bool theirs) { same(what, where, theirs); }

    const std::string& text() const { return text_; }

private:
    const Instruction& i_;
    std::string text_;
};

using Check = std::function<void(const IrInstruction&, const Instruction&, Findings&)>;

// Links an operation of the encoder's IR to our table. Without a check of its own, a row still has
// its mnemonic and guard compared, as for popcnt or mov.
struct Row {
    std::string_view ir_op;
    std::function<std::string(const IrInstruction&)> mnemonic;  // of our decode table
    Check check = [](const IrInstruction&, const Instruction&, Findings&) {};
};

// A row whose mnemonic does not depend on the instruction.
auto is(std::string_view name) {
    // The lambda holds a view, so the name must outlive the table; the string literals in rows do.
    return [name](const IrInstruction&) { return std::string(name); };
}

// A mnemonic without its form, and a 32-bit immediate form as the other forms.
std::string family_of(std::string_view name) {
    // Without a space, find gives npos and substr keeps the whole name. So \"SHF (l\" becomes SHF,
    // and MOV32I becomes MOV below.
    std::string family(name.substr(0, name.find(' ')));
    if (family.ends_with("32I"))
        family.resize(family.size() - 3);
    return family;
}

// The list of types begins with the result's and ends with the sources'. Both this and the checks
// that use back() need at least one type.
bool is_float(const IrInstruction& ir) { return ir.types.back().starts_with('f'); }
bool is_signed(std::string_view type) { return type.starts_with('s'); }
// The first operand is the result where there is one, so a predicate there tells a set or a logic
// operation into a predicate from one into a register.
bool writes_predicate(const IrInstruction& ir) {
    return !ir.operands.empty() && ir.operands[0].is_predicate();
}

// The number of a predicate operand: PT when there is none.
unsigned predicate_number(const std::optional<IrOperand>& operand) {
    // The digit follows two characters, as in $p3, which gives 3.
    return operand ? operand->text[2] - '0' : shader::true_predicate;
}

// A predicate that is combined with a comparison comes after the compared values, so the last
// place is the one to look at.
std::optional<IrOperand> last_predicate(const std::vector<IrOperand>& sources) {
    if (!sources.empty() && sources.back().is_predicate())
        return sources.back();
    return std::nullopt;
}

unsigned log2_bytes(std::string_view type) {
    // The first letter is the kind and the rest the width: f32 gives 32 / 8 = 4 bytes and so 2,
    // b128 gives 16 bytes and so 4.
    const unsigned bits = std::stoul(std::string(type.substr(1)));
    return std::countr_zero(bits / 8);
}

// A trailing u accepts unordered operands and adds 8 to the code of the plain test: lt is 1 and
// ltu is 9. Codes 7 and 8 ask whether the operands are numbers at all.
const std::map<std::string, unsigned, std::less<>> float_tests = {
    {"lt", 1},  {"eq", 2},  {"le", 3},   {"gt", 4},   {"ne", 5},   {"ge", 6},   {"num", 7},
    {"nan", 8}, {"ltu", 9}, {"equ", 10}, {"leu", 11}, {"gtu", 12}, {"neu", 13}, {"geu", 14},
};
// Integers have no unordered case, so the names with a u share the codes of those without.
const std::map<std::string, unsigned, std::less<>> integer_tests = {
    {"lt", 1},  {"eq", 2},  {"le", 3},  {"gt", 4},  {"ne", 5},  {"ge", 6},
    {"ltu", 1}, {"equ", 2}, {"leu", 3}, {"gtu", 4}, {"neu", 5}, {"geu", 6},
};
const std::map<std::string, unsigned, std::less<>> connectives = {
    {"and", 0}, {"or", 1}, {"xor", 2}};

std::optional<unsigned> keyword_in(const IrInstruction& ir,
                                   const std::map<std::string, unsigned, std::less<>>& names) {
    // Takes the first keyword, in the instruction's order, that the map knows. Other keywords are
    // passed over, and the empty result leaves it to the caller to choose a default or to report
    // the lack.
    for (const std::string& keyword : ir.keywords) {
        if (const auto found = names.find(keyword); found != names.end())
            return found->second;
    }
    return std::nullopt;
}

void float_signs(const IrInstruction& ir, const Instruction& i, Findings& f, unsigned results = 1) {
    // The place of the sign bits depends on both the operation and its form, so the layout is
    // looked up for each instruction.
    const field::FloatLayout layout = field::float_layout(i.op(), i.form());
    const field::Signs signs[] = {layout.a, layout.b, layout.c};
    const std::vector<IrOperand> sources = ir.sources(results);
    // Bounded by both lists: an instruction may have fewer than three sources, and a source beyond
    // the third has no signs to compare.
    for (std::size_t k = 0; k < sources.size() && k < std::size(signs); ++k) {
        f.flag(fmt::format("negation of source {}", k), signs[k].negate, sources[k].negated);
        f.flag(fmt::format("absolute of source {}", k), signs[k].absolute, sources[k].absolute);
    }
    f.flag("saturation", layout.saturate, ir.saturates);
}

void comparison(const IrInstruction& ir, Findings& f, Field test) {
    const bool floats = ir.types.back() == "f32";
    const auto value = keyword_in(ir, floats ? float_tests : integer_tests);
    // No test has the code ~0, so an instruction without a known test keyword shows up as a
    // difference instead of passing as code 0.
    f.same("comparison", test, value.value_or(~0u));
    // Signedness is compared for integer sources other than u8.
    if (!floats && ir.types.back() != "u8")
        f.flag("signed comparison", field::is_signed, is_signed(ir.types.back()));
    // Without a combining predicate, the expected encoding is AND, code 0, with PT, not negated.
    // That leaves the comparison's result as it is.
    const std::optional<IrOperand> combining = last_predicate(ir.sources());
    f.same("combining operation", field::combine, keyword_in(ir, connectives).value_or(0));
    f.same("combining predicate", field::condition.number, predicate_number(combining));
    f.flag("its negation", field::condition.negate, combining && combining->inverted);
}

void set(const IrInstruction& ir, const Instruction& i, Findings& f) {
    const bool floats = ir.types.back() == "f32";
    // Float and integer comparisons keep their test in different fields, and the type of the
    // sources decides which one applies, not that of the result.
    comparison(ir, f, floats ? field::float_compare : field::integer_compare);
    if (floats)
        float_signs(ir, i, f);
    // Only a register can receive either 1.0 or an integer mask, so a predicate result has no such
    // switch to compare.
    if (!writes_predicate(ir))
        f.flag("float result", floats ? field::fset_as_float : field::set_as_float,
               ir.types.front() == "f32");
}

std::string set_mnemonic(const IrInstruction& ir) {
    // An f32 comparison into a predicate gives FSETP, an integer one into a register gives ISET.
    return fmt::format("{}SET{}", ir.types.back() == "f32" ? 'F' : 'I',
                       writes_predicate(ir) ? "P" : "");
}

void integer_add(const IrInstruction& ir, const Instruction& i, Findings& f) {
    const field::AddLayout layout = field::add_layout(i.op(), i.form());
    const std::vector<IrOperand> sources = ir.sources();
    f.flag("negation of A", layout.negate_a, sources[0].negated);
    f.flag("negation of B", layout.negate_b, sources[1].negated);
    // The carry travels in $c0. As a result it means that the addition sets the condition code; as
    // the last source it means that the addition takes the carry in, as the upper half of a 64-bit
    // sum does.
    const auto condition_code = [](const IrOperand& operand) { return operand.text == "$c0"; };
    // Searches all operands, since the carry can stand beside the ordinary result, and the defined
    // mark keeps a $c0 that is merely read from counting as written.
    f.flag("condition code written", layout.cc, std::ranges::any_of(ir.operands, [&](auto& o) {
               return o.defined && condition_code(o);
           }));
    f.flag("extend", layout.extend, condition_code(sources.back()));
}

// (A << shift) + B, the shift an immediate.
void scaled_add(const IrInstruction& ir, const Instruction& i, Findings& f) {
    const field::AddLayout layout = field::add_layout(i.op(), i.form());
    const std::vector<IrOperand> sources = ir.sources();
    // The immediate is printed in hexadecimal with 0x in front, which the substr drops. Text that
    // does not parse makes value() throw and so fails the test.
    f.same("shift", layout.shift,
           parse_integer<unsigned>(std::string_view(sources[1].text).substr(2), 16).value());
    f.flag("negation of A", layout.negate_a, sources[0].negated);
    // The shift amount sits between the two addends, so B is source 2 here and not 1 as in the
    // plain addition.
    f.flag("negation of B", layout.negate_b, sources[2].negated);
}

void minimum_or_maximum(const IrInstruction& ir, const Instruction& i, Findings& f) {
    // One instruction serves both operations: a true predicate selects the minimum and a false one
    // the maximum. The predicate is therefore PT for both, and its negation makes the maximum.
    f.same("selecting predicate", field::condition.number, shader::true_predicate);
    f.flag("maximum", field::condition.negate, ir.op == "max");
    if (i.op() == Op::fmnmx)
        float_signs(ir, i, f);
    else
        f.flag("signed", field::is_signed, is_signed(ir.types.back()));
}

void shift(const IrInstruction& ir, const Instruction&, Findings& f) {
    // The 64-bit type marks a funnel shift, which has its own type field and can return either
    // word of the result. Subop 2 asks for the high one.
    const bool wide = ir.types.back().ends_with("64");
    if (wide) {
        f.same("type", field::funnel::type, is_signed(ir.types.back()) ? 3 : 2);
        f.flag("high word", field::funnel::high, ir.subop == 2);
    } else if (ir.op == "shr") {
        // Signedness matters to a right shift, which fills with the sign or with zeros. A left
        // shift gives the same bits either way, so it is not compared.
        f.flag("signed", field::is_signed, is_signed(ir.types.back()));
    }
}

std::string shift_mnemonic(const IrInstruction& ir) {
    // The same IR operation covers two of our instructions, and the width of the source type
    // separates them.
    if (!ir.types.back().ends_with("64"))
        return ir.op == "shl" ? "SHL" : "SHR";
    return ir.op == "shl" ? "SHF (l" : "SHF (r";
}

void logic(const IrInstruction& ir, const Instruction& i, Findings& f) {
    // Logic on predicates has its own fields for operands and operation, and no register layout
    // applies, so it is finished here. The operation must be and, or or xor, as at() throws for
    // others.
    if (i.op() == Op::psetp) {
        const std::vector<IrOperand> sources = ir.sources();
        f.same("operation", field::pset_combine, connectives.at(ir.op));
        f.same("first predicate", field::pset_a.number, predicate_number(sources[0]));
        f.flag("its negation", field::pset_a.negate, sources[0].inverted);
        f.same("second predicate", field::pset_b.number, predicate_number(sources[1]));
        f.flag("its negation", field::pset_b.negate, sources[1].inverted);
        return;
    }
    const field::LogicLayout layout = field::logic_layout(i.op(), i.form());
    const std::map<std::string, unsigned, std::less<>> operations = {
        {"and", 0}, {"or", 1}, {"xor", 2}, {"not", 3}};
    f.same("operation", layout.operation, operations.at(ir.op));
    const std::vector<IrOperand> sources = ir.sources();
    // NOT is encoded as operation 3, which passes B through, with B inverted. The IR has one
    // source, so reading sources[1] below would run past the end.
    if (ir.op == "not") {
        f.flag("inverted B", layout.invert_b, true);
        return;
    }
    f.flag("inverted A", layout.invert_a, sources[0].inverted);
    f.flag("inverted B", layout.invert_b, sources[1].inverted);
}

std::string logic_mnemonic(const IrInstruction& ir) {
    // The kind of result decides: predicates are combined by PSETP, registers by LOP.
    return writes_predicate(ir) ? "PSETP" : "LOP";
}

void conversion(const IrInstruction& ir, const Instruction& i, Findings& f) {
    namespace c = field::convert;
    // The names ending in i round in the same direction as those without, so they share the code.
    // What the i adds is compared further down as rounding to an integer.
    const std::map<std::string, unsigned, std::less<>> roundings = {
        {"rn", 0}, {"rm", 1}, {"rp", 2}, {"rz", 3}, {"rni", 0}, {"rmi", 1}, {"rpi", 2}, {"rzi", 3}};
    // The same codes as rm, rp and rz above: floor rounds down, ceil up and trunc towards zero.
    const std::map<std::string, unsigned, std::less<>> to_integer = {
        {"floor", 1}, {"ceil", 2}, {"trunc", 3}};
    const std::string_view to = ir.types.front(), from = ir.types.back();
    // A conversion from a predicate is a PSET, which has none of the size, rounding or sign fields
    // read below.
    if (i.op() == Op::pset)
        return;
    // Sizes are encoded as the logarithm of the bytes, so f32 is 2 and u8 is 0.
    f.same("result size", c::dest_size, log2_bytes(to));
    f.same("source size", c::source_size, log2_bytes(from));
    // Between two floats there is no signedness to compare.
    if (i.op() != Op::f2f) {
        f.flag("signed result", c::dest_signed, is_signed(to));
        f.flag("signed source", c::source_signed, is_signed(from));
    }
    // The operation's own direction replaces that of a keyword, and without either the code is 0,
    // to nearest.
    std::optional<unsigned> rounding = keyword_in(ir, roundings);
    if (const auto found = to_integer.find(ir.op); found != to_integer.end())
        rounding = found->second;
    if (i.op() == Op::f2f || i.op() == Op::f2i)
        f.same("rounding", c::rounding, rounding.value_or(0));
    if (i.op() == Op::f2f) {
        // Rounding to a whole number is a separate bit from the direction. A floor from f32 to f32
        // needs direction 1 and this bit, while a plain rn only rounds to the narrower format and
        // leaves it clear.
        f.flag("to an integer", c::to_integral,
               to_integer.contains(ir.op) || ir.has("rni") || ir.has("rmi") || ir.has("rpi") ||
                   ir.has("rzi"));
    }
    const IrOperand source = ir.sources().front();
    f.flag("negation", c::signs.negate, source.negated);
    f.flag("absolute", c::signs.absolute, source.absolute);
    f.flag("saturation", c::saturate, ir.saturates);
}

std::string conversion_mnemonic(const IrInstruction& ir) {
    // Comes first because the type alone would make a predicate look like an integer source and
    // give I2F or I2I.
    if (ir.sources().front().is_predicate())
        return "PSET";
    const bool to_float = ir.types.front().starts_with('f');
    const bool from_float = ir.types.back().starts_with('f') || ir.op != "cvt";
    if (to_float)
        return from_float ? "F2F" : "I2F";
    return from_float ? "F2I" : "I2I";
}

void xmad(const IrInstruction& ir, const Instruction& i, Findings& f) {
    const field::XmadLayout layout = field::xmad_layout(i.form());
    std::vector<bool> halves;
    // The order of the keywords carries the meaning: the first h0 or h1 belongs to A and the
    // second to B. Thus \"h1 h0\" expects the high half of A and the low half of B. With fewer
    // than two, at() throws.
    for (const std::string& keyword : ir.keywords) {
        if (keyword == "h0" || keyword == "h1")
            halves.push_back(keyword == "h1");
    }
    f.flag("high half of A", layout.high_a, halves.at(0));
    f.flag("high half of B", layout.high_b, halves.at(1));
    f.flag("merge", layout.merge, ir.has("mrg"));
    f.flag("product shift", layout.shift_product, ir.has("psl"));
    const std::map<std::string, unsigned, std::less<>> modes = {
        {"clo", 1}, {"chi", 2}, {"csfu", 3}, {"cbcc", 4}};
    // An addend taken whole has no keyword, which is mode 0.
    f.same("addend mode", layout.mode, keyword_in(ir, modes).value_or(0));
    f.flag("signed A", layout.signed_a, is_signed(ir.types.back()));
}

void bit_field(const IrInstruction& ir, const Instruction&, Findings& f) {
    f.flag("signed", field::is_signed, is_signed(ir.types.back()));
    // The subop means something different for each operation: 1 asks extbf to reverse the bits
    // first, and asks bfind for a shift amount instead of a bit position.
    if (ir.op == "extbf")
        f.flag("bit reversal", field::bit_reverse, ir.subop == 1);
    if (ir.op == "bfind")
        f.flag("as a shift", field::flo_as_shift, ir.subop == 1);
}

void interpolation(const IrInstruction& ir, const Instruction&, Findings& f) {
    const std::map<std::string, unsigned, std::less<>> modes = {
        {"pass", 0}, {"mul", 1}, {"flat", 2}, {"sc", 3}};
    // Without a keyword the operation itself decides, the bool turning into the code: linterp
    // gives 0, pass, and pinterp gives 1, multiply by a further source.
    f.same("mode", field::ipa::mode, keyword_in(ir, modes).value_or(ir.op == "pinterp"));
    // The centre has no keyword, so it is what remains when neither of the other two is named.
    const unsigned where = ir.has("cent")  ? field::ipa::centroid
                           : ir.has("off") ? field::ipa::at_offset
                                           : field::ipa::centre;
    f.same("sample mode", field::ipa::sample_mode, where);
    // The register is compared only in this mode, where it is the last source. A source that is no
    // register gives ~0 and so a difference.
    if (where == field::ipa::at_offset)
        f.same("offset register", field::c, ir.sources().back().register_number().value_or(~0u));
    f.flag("saturation", field::ipa::saturate, ir.saturates);
}

void multifunction(const IrInstruction& ir, const Instruction& i, Findings& f) {
    const std::map<std::string, unsigned, std::less<>> functions = {
        {"cos", 0}, {"sin", 1}, {"ex2", 2}, {"lg2", 3}, {"rcp", 4}, {"rsq", 5}, {"sqrt", 8}};
    // The IR has an operation for each function where we have one instruction with a function
    // field.
    f.same("function", field::mufu_function, functions.at(ir.op));
    float_signs(ir, i, f);
}

// By the memory that the address operand names.
std::string load_mnemonic(const IrInstruction& ir) {
    const std::string address = ir.sources().front().text;
    // The constant buffers come first, as they are read by an instruction of their own and the
    // letters below do not cover them.
    if (address.starts_with('c'))
        return "LDC";
    // The first letter names the memory: s gives LDS or STS, l gives LDL or STL, and others plain
    // LD or ST.
    const char space = address[0];
    const std::string_view kind = ir.op == "ld" ? "LD" : "ST";
    return fmt::format("{}{}", kind, space == 's' ? "S" : space == 'l' ? "L" : "");
}

void access_size(const IrInstruction& ir, const Instruction& i, Findings& f) {
    // Codes 0 to 3 keep signedness, because a narrow load must extend to 32 bits. From 32 bits on
    // it makes no difference, so u32 and f32 share a code, as do u64 and b64.
    const std::map<std::string, unsigned, std::less<>> sizes = {
        {"u8", 0},  {"s8", 1},  {"u16", 2}, {"s16", 3}, {"u32", 4},
        {"f32", 4}, {"u64", 5}, {"b64", 5}, {"b128", 6}};
    if (i.op() == Op::untranslated)
        return;  // LD and ST, whose fields we do not read
    f.same("size", field::access_size, sizes.at(ir.types.front()));
}

// One on shared memory, one that returns the old value, and one without a result, a reduction.
std::string atomic_mnemonic(const IrInstruction& ir) {
    // Shared memory is tested before the result, so an atomic there is ATOMS even when its result
    // is unused.
    if (ir.sources()[0].text.starts_with('s'))
        return "ATOMS";
    // The IR prints # in place of a result that nobody reads.
    return ir.operands[0].text == "#" ? "RED" : "ATOM";
}

void atomic(const IrInstruction& ir, const Instruction& i, Findings& f) {
    const std::map<std::string, unsigned, std::less<>> operations = {
        {"add", 0}, {"min", 1}, {"max", 2}, {"inc", 3}, {"dec", 4},
        {"and", 5}, {"or", 6},  {"xor", 7}, {"exch", 8}};
    // The three atomic instructions keep operation and type in different places, so the layout is
    // chosen by our decoded operation.
    const field::AtomicLayout layout = field::atomic_layout(i.op());
    f.same("operation", layout.operation, keyword_in(ir, operations).value_or(~0u));
    const std::map<std::string, unsigned, std::less<>> types = {{"u32", 0}, {"s32", 1}};
    f.same("type", layout.type, types.at(ir.types.front()));
}

void special_register(const IrInstruction& ir, const Instruction&, Findings& f) {
    // Lists the registers that the programs read. Another one makes at() throw and fails the test,
    // until its number is added here.
    const std::map<std::string, unsigned, std::less<>> registers = {
        {"sv[LANEID:0]", 0x00}, {"sv[TID:0]", 0x21},   {"sv[TID:1]", 0x22},  {"sv[TID:2]", 0x23},
        {"sv[CTAID:0]", 0x25},  {"sv[CTAID:1]", 0x26}, {"sv[CTAID:2]", 0x27}};
    f.same("register", field::special_register, registers.at(ir.sources().front().text));
}

void shuffle(const IrInstruction& ir, const Instruction&, Findings& f) {
    const std::map<std::string, unsigned, std::less<>> modes = {
        {"idx", 0}, {"up", 1}, {"down", 2}, {"bfly", 3}};
    // Each shuffle must name its mode; without one value() throws, since no mode could stand as a
    // default.
    f.same("mode", field::shuffle::mode, keyword_in(ir, modes).value());
}

void texture(const IrInstruction& ir, const Instruction& i, Findings& f) {
    namespace t = field::texture;
    // Dimensions step by 2 and an array adds 1: 2D is 2 and 2D_ARRAY is 3. Shadow and multisampled
    // textures keep the code of 2D, as neither changes the number of dimensions.
    const std::map<std::string, unsigned, std::less<>> types = {
        {"1D", 0},   {"1D_ARRAY", 1},   {"2D", 2},        {"2D_ARRAY", 3}, {"3D", 4},
        {"CUBE", 6}, {"CUBE_ARRAY", 7}, {"2D_SHADOW", 2}, {"2D_MS", 2}};
    const std::optional<unsigned> type = keyword_in(ir, types);
    // The short forms pack type and mask differently, so those two fields are compared for the
    // long forms alone. TXQ is left out as well.
    const bool long_form = i.op() != Op::texs && i.op() != Op::tlds && i.op() != Op::tld4s;
    if (long_form && i.op() != Op::txq) {
        f.same("texture type", t::type, type.value());
        unsigned mask = 0;
        for (const std::string& keyword : ir.keywords) {
            // A mask is the one keyword of four characters made of r, g, b, a and underscores.
            // Each place sets its own bit: r_b_ gives 1 + 4 = 5.
            if (keyword.size() == 4 && keyword.find_first_not_of("rgba_") == std::string::npos) {
                for (unsigned k = 0; k < 4; ++k)
                    mask |= (keyword[k] != '_') << k;
            }
        }
        f.same("write mask", t::mask, mask);
    }
    if (i.op() == Op::tex) {
        // A plain sample is 0 and lz, from level zero, is 1, the bool turning into the code. Bias
        // and explicit level have operations of their own in the IR.
        const unsigned mode = ir.op == "texbias" ? 2 : ir.op == "texlod" ? 3 : ir.has("lz");
        f.same("level mode", t::tex_lod_mode, mode);
    }
    // A fetch carries a level operand unless lz fixes the level at zero.
    if (i.op() == Op::tld)
        f.flag("level", t::tld_lod, ir.op == "texfetch" && !ir.has("lz"));
    // A gather returns one component from four texels, and the long and the short form keep its
    // number in different fields.
    if (i.op() == Op::tld4 || i.op() == Op::tld4s) {
        const std::map<std::string, unsigned, std::less<>> components = {
            {"r", 0}, {"g", 1}, {"b", 2}, {"a", 3}};
        f.same("component", i.op() == Op::tld4 ? t::tld4_component : t::tld4s_component,
               keyword_in(ir, components).value());
    }
}

// The IR's operations, and where each lies in our decode table.
const Row rows[] = {
    {"linterp", is("IPA"), interpolation},
    {"pinterp", is("IPA"), interpolation},
    {"rcp", is("MUFU"), multifunction},
    {"rsq", is("MUFU"), multifunction},
    {"ex2", is("MUFU"), multifunction},
    {"lg2", is("MUFU"), multifunction},
    {"sin", is("MUFU"), multifunction},
    {"cos", is("MUFU"), multifunction},
    {"preex2", is("RRO")},
    {"presin", is("RRO")},
    {"add", [](auto& ir) { return is_float(ir) ? "FADD" : "IADD"; },
     [](auto& ir, auto& i, auto& f) {
         // The IR has one name for float and integer additions, so the choice made for the
         // mnemonic is made again for the fields.
         if (is_float(ir))
             float_signs(ir, i, f);
         else
             integer_add(ir, i, f);
     }},
    {"mul", [](auto& ir) { return is_float(ir) ? "FMUL" : "IMUL"; },
     [](auto& ir, auto& i, auto& f) {
         if (is_float(ir))
             float_signs(ir, i, f);
     }},
    {"mad", is("FFMA"), [](auto& ir, auto& i, auto& f) { float_signs(ir, i, f); }},
    {"min", [](auto& ir) { return is_float(ir) ? "FMNMX" : "IMNMX"; }, minimum_or_maximum},
    {"max", [](auto& ir) { return is_float(ir) ? "FMNMX" : "IMNMX"; }, minimum_or_maximum},
    {"set", set_mnemonic, set},
    // The third source is compared with 0 and selects the first or the second.
    {"slct", [](auto& ir) { return is_float(ir) ? "FCMP" : "ICMP"; },
     [](auto& ir, auto&, auto& f) {
         // The two comparisons differ in field and in codes: ltu is 9 for floats but 1 for
         // integers.
         if (is_float(ir))
             f.same("comparison", field::float_compare, keyword_in(ir, float_tests).value());
         else
             f.same("comparison", field::integer_compare, keyword_in(ir, integer_tests).value());
     }},
    {"shladd", is("ISCADD"), scaled_add},
    {"selp", is("SEL")},
    {"shl", shift_mnemonic, shift},
    {"shr", shift_mnemonic, shift},
    {"and", logic_mnemonic, logic},
    {"or", logic_mnemonic, logic},
    {"xor", logic_mnemonic, logic},
    {"not", logic_mnemonic, logic},
    {"extbf", is("BFE"), bit_field},
    {"insbf", is("BFI")},
    {"popcnt", is("POPC")},
    {"bfind", is("FLO"), bit_field},
    {"cvt", conversion_mnemonic, conversion},
    {"floor", is("F2F"), conversion},
    {"ceil", is("F2F"), conversion},
    {"trunc", is("F2F"), conversion},
    {"mov", is("MOV")},
    {"xmad", is("XMAD"), xmad},
    {"ld", load_mnemonic, access_size},
    {"st", load_mnemonic, access_size},
    {"atom", atomic_mnemonic, atomic},
    {"cctl", is("CCTL")},
    {"vfetch", is("ALD"),
     [](auto& ir, auto&, auto& f) {
         // The field counts the 32-bit words after the first: u32 gives 32 / 32 - 1 = 0 and b128
         // gives 128 / 32 - 1 = 3.
         f.same("extra words", field::attribute::extra_words,
                (8u << log2_bytes(ir.types[0])) / 32 - 1);
     }},
    {"export", is("AST"),
     [](auto& ir, auto&, auto& f) {
         // Stores count their words as the loads above do.
         f.same("extra words", field::attribute::extra_words,
                (8u << log2_bytes(ir.types[0])) / 32 - 1);
     }},
    {"rdsv", is("S2R"), special_register},
    {"bar", is("BAR")},
    {"vote", is("VOTE"),
     [](auto& ir, auto&, auto& f) { f.same("mode", field::vote_mode, ir.subop.value_or(0)); }},
    {"shfl", is("SHFL"), shuffle},
    {"quadop", is("FSWZADD"),
     [](auto& ir, auto&, auto& f) { f.same("pattern", field::fswzadd_pattern, ir.subop.value()); }},
    {"joinat", is("SSY")},
    {"join", is("SYNC")},
    {"prebreak", is("PBK")},
    {"break", is("BRK")},
    {"precont", is("PCNT")},
    {"cont", is("CONT")},
    {"bra", is("BRA")},
    {"exit", is("EXIT")},
    {"discard", is("KIL")},
    {"tex", is("TEX"), texture},
    {"texbias", is("TEX"), texture},
    {"texlod", is("TEX"), texture},
    {"texs", is("TEXS"), texture},
    {"texlods", is("TEXS"), texture},
    {"texfetch", is("TLD"), texture},
    {"texfetchs", is("TLDS"), texture},
    {"texgather", is("TLD4"), texture},
    {"texgathers", is("TLD4S"), texture},
    {"texgrad", is("TXD"), texture},
    {"texquery", is("TXQ"), texture},
    {"texquerylod", is("TMML"), texture},
    {"sustp", is("SUST")},
};

TEST(ShaderDecoder, ReadsWhatAnIndependentEncoderWrote) {
    const std::set<std::string_view> pushes = {"joinat", "prebreak", "precont"};
    // Views of the names in rows, which outlive the loop, and not of the IR that is dropped after
    // each program.
    std::set<std::string_view> reached;
    std::set<std::string> families;
    for (const Path& program : tgsi_programs()) {
        for (const auto& [word, ir] : compile_tgsi(program)) {
            const std::string where =
                fmt::format("{}: {:016x} {}", program.filename().string(), word, ir.line);
            const Instruction i(word);
            // Matches the operation's whole name, so tex, texs and texfetch each find their own
            // row.
            const auto row = std::ranges::find(rows, ir.op, &Row::ir_op);
            if (row == std::end(rows)) {
                // Does not end the test, so one run lists every operation that lacks a row.
                ADD_FAILURE() << where << "\n  no row for this operation";
                continue;
            }
            reached.insert(row->ir_op);
            families.insert(family_of(i.name()));

            Findings findings(i);
            // The pushes of the flow stack run unguarded, and the encoder leaves the field 0.
            if (!pushes.contains(ir.op)) {
                // An instruction that the IR shows without a guard is encoded with PT, not
                // negated.
                findings.same("guard", field::guard.number,
                              ir.guard.value_or(shader::true_predicate));
                findings.flag("its negation", field::guard.negate, ir.guard_negated);
            }
            const std::string mnemonic = row->mnemonic(ir);
            // The field check runs only once the names agree. Applied to another operation it
            // would read the wrong bits, or a layout that does not fit, and bury the real
            // difference.
            if (family_of(i.name()) != family_of(mnemonic) && !i.name().starts_with(mnemonic))
                ADD_FAILURE() << where << "\n  ours is " << i.name() << ", not " << mnemonic;
            else
                row->check(ir, i, findings);
            // Also runs after a wrong mnemonic, so differences in the guard are still reported.
            EXPECT_EQ(findings.text(), "") << where;
        }
    }
    // The other direction: a row that no program exercises would otherwise look tested. When a
    // program is removed, its operations must be covered by another.
    for (const Row& row : rows)
        EXPECT_TRUE(reached.contains(row.ir_op)) << "no program reaches " << row.ir_op;
    // What the programs reach of our table, as the README lists it.
    const std::set<std::string> listed = {
        "ALD",  "AST",   "ATOM",    "ATOMS", "BAR",   "BFE",  "BFI",   "BRA",  "BRK",   "CCTL",
        "CONT", "EXIT",  "F2F",     "F2I",   "FADD",  "FCMP", "FFMA",  "FLO",  "FMNMX", "FMUL",
        "FSET", "FSETP", "FSWZADD", "I2F",   "IADD",  "ICMP", "IMNMX", "IMUL", "IPA",   "ISCADD",
        "ISET", "ISETP", "KIL",     "LD",    "LDC",   "LDL",  "LDS",   "LOP",  "MOV",   "MUFU",
        "PBK",  "PCNT",  "POPC",    "PSET",  "PSETP", "RED",  "RRO",   "S2R",  "SEL",   "SHF",
        "SHFL", "SHL",   "SHR",     "SSY",   "ST",    "STL",  "STS",   "SUST", "SYNC",  "TEX",
        "TEXS", "TLD",   "TLD4",    "TLD4S", "TLDS",  "TMML", "TXD",   "TXQ",  "VOTE",  "XMAD"};
    // Both sets are sorted, so order does not matter. A family that is new fails as much as one
    // that is gone, and the message prints the full set that was reached.
    EXPECT_EQ(families, listed) << fmt::format("{}", fmt::join(families, " "));
}

// The compiler alone packs the input components that a fragment program reads, 4 bytes each from 0,
// where the driver would place them among the generic attributes, from 0x80. The programs run here
// read all four components of their inputs, so that the two agree.
std::uint64_t with_generic_inputs(std::uint64_t word) {
    constexpr unsigned generic_start = 0x80, position_start = 0x70;
    const Instruction i(word);
    // The field counts words of 4 bytes, so it is scaled to an address first.
    const unsigned address = 4 * i[field::ipa::word];
    // Other instructions pass unchanged, and so do reads from the position upwards, which already
    // have their final address.
    if (i.op() != Op::ipa || address >= position_start)
        return word;
    // Input word 1, at address 4, moves to 0x84 and so to word 0x21.
    const unsigned moved = (address + generic_start) / 4;
    // Clears the eight bits of the field before setting them. The largest moved address is 0x6c +
    // 0x80 = 0xec, word 0x3b, so the new value cannot spill into the neighbouring bits.
    return (word & ~(std::uint64_t{0xff} << field::ipa::word.low)) | std::uint64_t{moved}
                                                                         << field::ipa::word.low;
}

std::string as_fragment_stage(std::string_view program) {
    std::string stage = ".stage fragment; .input 0 perspective\n";
    // Each instruction goes in as raw bits, so our assembler has no part in encoding it. The width
    // of 18 is 0x and sixteen digits, and the IR follows as a comment for reading failures.
    for (const auto& [word, ir] : compile_tgsi(tgsi_folder() / program))
        stage += fmt::format(".word {:#018x}  // {}\n", with_generic_inputs(word), ir.line);
    return stage;
}

// Attribute 0 as 4x, 6y and -2x of the position, that is 2, 3 and -1 a pixel, and 1.
const std::string slopes = std::string(covering_triangle) + R"(
    FMUL R4, R0, 4; FMUL R5, R1, 6; FMUL R6, R0, -2; MOV R7, 1.0; AST.128 attr0, R4; EXIT)";

// Its derivatives come from quad swizzles whose pattern gives each lane's operation.
TEST(ShaderDecoder, RunsTheEncodersDerivatives) {
    // The input is linear over the whole triangle, so every pixel must show the same differences,
    // whichever lane of its quad it occupies.
    const Outcome outcome = run({.stages{slopes, as_fragment_stage("derivatives.tgsi")}});
    // DDX of all four, then DDY of the second in its place.
    const float expected[] = {2, 3, -1, 0};
    // The second component varies with y alone, so its DDX would be 0 and the 3 can only come from
    // DDY. The fourth input is constant and gives 0.
    for (unsigned y = 0; y < target_side; ++y)
        for (unsigned x = 0; x < target_side; ++x)
            for (unsigned k = 0; k < 4; ++k)
                EXPECT_NEAR(outcome.colour(x, y, k), expected[k], 1e-4)
                    << "pixel " << x << ", " << y << ", component " << k;
}

TEST(ShaderDecoder, RunsTheEncodersInterpolationAtAnOffsetAndTheCentroid) {
    const Outcome outcome = run({.stages{slopes, as_fragment_stage("interpolation.tgsi")}});
    for (unsigned y = 0; y < target_side; ++y) {
        for (unsigned x = 0; x < target_side; ++x) {
            // Pixel centres in position units, half a unit apart. A quarter of a pixel to the
            // right is 0.125, which the slope of 4 turns into the 0.5 added to x; the step up
            // changes nothing there, as that component does not depend on y.
            const float across = -1 + (x + 0.5f) / 2, down = -1 + (y + 0.5f) / 2;
            // x at a quarter of a pixel to the right and an eighth up, y at the centre, z at the
            // centroid of a pixel that the triangle covers wholly, which is its centre.
            const float expected[] = {4 * across + 0.5f, 6 * down, -2 * across, 1};
            for (unsigned k = 0; k < 4; ++k)
                EXPECT_NEAR(outcome.colour(x, y, k), expected[k], 1e-3)
                    << "pixel " << x << ", " << y << ", component " << k;
        }
    }
}

}  // namespace
}  // namespace ks::gfx::test
