/*
 * Builds GLSL bool expressions from the comparison, condition-code and combining numbers found in
 * instructions. The comparison functions return bracketed text or a constant, so that callers can
 * negate or join it without minding precedence. They may repeat an operand's text, which should
 * therefore be an expression without side effects. Condition-code tests read the flags cz, cs, ccf
 * and cov, which earlier instructions must have set.
 */
#include "gfx/shader/emit/conditions.h"

namespace ks::gfx::shader {
namespace {

// Floats have these eight for ordered operands, and eight more that also hold for NaN.
enum Comparison : unsigned {
    // The numbers are sets of bits: 1 for less, 2 for equal, 4 for greater. So less_equal is 3 and
    // unequal is 5, and the order here must match the operators table.
    never,
    less,
    equal,
    less_equal,
    greater,
    unequal,
    greater_equal,
    always
};
// Added to a comparison, it makes NaN operands pass; the remainder by it gives the plain
// comparison back.
constexpr unsigned unordered = 8;
constexpr std::string_view operators[] = {"", "<", "==", "<=", ">", "!=", ">=", ""};

// clang-format off
constexpr std::string_view condition_code_tests[32] = {
    "false",        "((cs && !cz) != cov)", "(!cs && cz)",            "(cs != (cz || cov))",
    "((!cs != cov) && !cz)", "(!cz)",       "(cs == cov)",            "(!cs || !cz)",
    "(cs && cz)",   "(cs != cov)",          "cz",                     "((cs != cov) || cz)",
    "(!cs != (cz || cov))", "(cs || !cz)",  "((!cs || cz) != cov)",   "true",
    "(!cov)",       "(!ccf)",               "(!cs)",                  "(cz || !ccf)",
    "(ccf && !cz)", "cs",                   "ccf",                    "cov",
    "",             "",                     "",                       "",
    "false",        "",                     "(cs || cz)",             "(!cs && !cz)",
};
// clang-format on

}  // namespace

std::string float_comparison(unsigned comparison, std::string_view a, std::string_view b) {
    switch (comparison) {
    case never: return "false";
    // GLSL's != holds for NaN, so the ordered form is spelled as less or greater, and the
    // unordered one below can use != as it is.
    case unequal: return fmt::format("({0} < {1} || {0} > {1})", a, b);
    case always: return fmt::format("(!isnan({}) && !isnan({}))", a, b);
    case unordered + never: return fmt::format("(isnan({}) || isnan({}))", a, b);
    case unordered + unequal: return fmt::format("({} != {})", a, b);
    case unordered + always: return "true";
    }
    // Comparison 9 has the remainder 1, so it becomes a < b with the two isnan tests joined on.
    const std::string ordered = fmt::format("({} {} {})", a, operators[comparison % unordered], b);
    if (comparison < unordered)
        return ordered;
    return fmt::format("({} || isnan({}) || isnan({}))", ordered, a, b);
}

std::string integer_comparison(unsigned comparison, std::string_view a, std::string_view b,
                               bool is_signed) {
    if (comparison == never || comparison == always)
        return comparison == always ? "true" : "false";
    // Operands are uints. As uints 0xffffffff is above 0, as ints it is -1 and below; equality is
    // the same either way and needs no cast.
    if (is_signed && comparison != equal && comparison != unequal)
        return fmt::format("(int({}) {} int({}))", a, operators[comparison], b);
    return fmt::format("({} {} {})", a, operators[comparison], b);
}

std::string extended_comparison(unsigned comparison, std::string_view a, std::string_view b,
                                bool is_signed) {
    // What the carry and the overflow of a + ~b + ccf say; a clear ccf is a borrow.
    const std::string is_less =
        fmt::format("({} || ({} == {} && !ccf))", integer_comparison(less, a, b, is_signed), a, b);
    // With equal tops and no borrow the sum wraps to 0, as in 1 + 0xfffffffe + 1; cz adds that the
    // lower words were equal too.
    const std::string is_equal = fmt::format("(({} + ~{} + uint(ccf)) == 0u && cz)", a, b);
    switch (comparison) {
    case less: return is_less;
    case equal: return is_equal;
    case less_equal: return fmt::format("({} || {})", is_less, is_equal);
    case greater: return fmt::format("(!{} && !{})", is_less, is_equal);
    case unequal: return fmt::format("(!{})", is_equal);
    case greater_equal: return fmt::format("(!{})", is_less);
    default: return integer_comparison(comparison, a, b, is_signed);
    }
}

std::string_view condition_code_test(Emitter& e, unsigned test) {
    // Empty entries mark tests that are refused. The number must be below 32, the size of the
    // table.
    if (condition_code_tests[test].empty())
        e.mx_fail("flow test", "condition code test {}", test);
    return condition_code_tests[test];
}

std::string boolean_operation(Emitter& e, unsigned operation, std::string_view a,
                              std::string_view b) {
    // On bools != is exclusive or, for which GLSL's ^^ would do the same.
    constexpr std::string_view connectives[] = {"&&", "||", "!="};
    if (operation < std::size(connectives))
        return fmt::format("({} {} {})", a, connectives[operation], b);
    e.mx_fail("boolean operation", "invalid boolean operation {}", operation);
    return "false";
}

std::string combined(Emitter& e, Instruction i, std::string_view value) {
    return boolean_operation(e, i[field::combine], value, e.predicate(i, field::condition));
}

void write_predicate_pair(Emitter& e, Instruction i, std::string_view value) {
    struct Write {
        unsigned predicate;
        std::string_view value;
    } writes[] = {{i[field::first_predicate], "cmp"}, {i[field::second_predicate], "!cmp"}};

    // Both read the combining predicate, so a write to that one comes last.
    if (writes[0].predicate == i[field::condition.number])
        std::swap(writes[0], writes[1]);
    // The value is evaluated once, before either predicate changes, so it may itself read one of
    // them.
    e.mx_append("bool cmp = {};", value);
    for (const Write& write : writes)
        e.set_predicate(write.predicate, combined(e, i, write.value));
}

}  // namespace ks::gfx::shader
