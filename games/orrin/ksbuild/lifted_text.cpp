/*
 * Matches and builds single lines of the lifted C as plain text, without parsing C. Most of the
 * readers go through match_start, which collects the numbers of a pattern in order, and callers
 * pick them by index. The statements that Field builds repeat the emitted wording down to the
 * double spaces, so they can be compared with the text of a line. A change of spacing in the
 * emitted code is enough to make a match fail.
 */
#include "games/orrin/ksbuild/lifted_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/text.h"

namespace ks::game {
namespace {

constexpr auto npos = std::string_view::npos;

std::string access_text(const Field& field, std::string_view access) {
    return fmt::format("{{  uint64_t a = {}; {};  }}", field.address_text(), access);
}

}  // namespace

// Consumes the text from the front, one pattern character at a time. A number takes as many digits
// as it can: "L_$:" against "L_1a0: x" gives numbers[0] = 0x1a0 and the rest " x". A missing
// number, or one beyond 64 bits, fails the match. Hexadecimal digits are read without a prefix, so
// a pattern has to spell out "0x" itself. A seventh placeholder makes at() throw.
std::optional<Match> match_start(std::string_view text, std::string_view pattern) {
    Match match;
    std::size_t count = 0;
    for (const char wanted : pattern) {
        if (wanted == '#' || wanted == '$') {
            const auto [end, error] = std::from_chars(
                text.begin(), text.end(), match.numbers.at(count++), wanted == '#' ? 10 : 16);
            if (error != std::errc())
                return std::nullopt;
            text = {end, text.end()};
        } else if (text.starts_with(wanted)) {
            text.remove_prefix(1);
        } else {
            return std::nullopt;
        }
    }
    match.rest = text;
    return match;
}

std::optional<Match> match_whole(std::string_view text, std::string_view pattern) {
    const std::optional<Match> match = match_start(text, pattern);
    return match && match->rest.empty() ? match : std::nullopt;
}

std::optional<Match> match_inside(std::string_view text, std::string_view pattern) {
    // Without a placeholder find_first_of gives npos, and substr then keeps the whole pattern.
    const std::size_t at = text.find(pattern.substr(0, pattern.find_first_of("#$")));
    return at == npos ? std::nullopt : match_start(text.substr(at), pattern);
}

std::optional<Address> label_of_line(std::string_view line) {
    const std::optional<Match> label = match_start(line, "L_$:");
    return label ? std::optional(label->numbers[0]) : std::nullopt;
}

std::string_view statement_text(std::string_view line) {
    const std::optional<Match> label = match_start(line, "L_$: ");
    return label ? label->rest : "";
}

std::optional<std::size_t> find_label(const Lines& lines, LineRange range, Address label) {
    // A line without a label yields nullopt, which compares unequal to any address.
    return range.find_first(lines, [&](auto& line) { return label_of_line(line) == label; });
}

bool is_function_head(std::string_view line) {
    return line.starts_with("void f_") || line.starts_with("void u_") ||
           line.starts_with("static void f_");
}

// "f_1a0(c)" counts as a call, but not when a letter, digit or underscore stands before it, as
// that makes it the tail of a longer name. A function head does not count either, because its
// parenthesis holds a parameter declaration instead of "c)".
bool is_call_line(std::string_view line) {
    for (std::size_t at = line.find("f_"); at != npos; at = line.find("f_", at + 1)) {
        // isalnum is undefined for negative values, which a plain char may have.
        const unsigned char before = at == 0 ? ' ' : line[at - 1];
        if (!std::isalnum(before) && before != '_' && match_start(line.substr(at), "f_$(c)"))
            return true;
    }
    return line.contains("call_indirect");
}

bool assigns_register(std::string_view line, Register x) {
    const std::optional<Match> target = match_start(statement_text(line), "c->x[#] = ");
    return target && target->numbers[0] == x;
}

bool defines_vector(std::string_view line, Register v) {
    static constexpr std::string_view forms[] = {
        "c->v[{}].f[0] = t;", "c->v[{}] = rdv", "vzero(&c->v[{}]);",
        "c->v[{}] = t;",      "c->v[{}] = t1;", "c->v[{}] = t2;",
    };
    return std::ranges::any_of(forms, [&](std::string_view form) {
        return line.contains(fmt::format(fmt::runtime(form), v));
    });
}

std::string float_text(Register v) { return fmt::format("c->v[{}].f[0]", v); }

std::string Field::address_text() const { return fmt::format("c->x[{}] + {}ULL", base, offset); }

std::string Field::int_load(Register x) const {
    return access_text(*this, fmt::format("c->x[{}] = (uint64_t)(rd32(a))", x));
}

std::string Field::int_store(Register x) const {
    return access_text(*this, fmt::format("wr32(a, (uint32_t)c->x[{}])", x));
}

std::string Field::float_load(Register v) const {
    return access_text(*this, fmt::format("c->v[{}] = rdv(a, 4)", v));
}

Result<Field> parse_store_field(std::string_view line) {
    // A load can begin with the same address text, so the access behind it must be a wr32 or wrv.
    // "{  uint64_t a = c->x[19] + 64ULL; wr32(a, (uint32_t)c->x[8]);  }" gives base 19 and offset
    // 64.
    const std::optional<Match> field = match_inside(line, "{  uint64_t a = c->x[#] + #ULL; ");
    if (!field || !(field->rest.starts_with("wr32(a, (uint32_t)c->x[") ||
                    field->rest.starts_with("wrv(a, &c->v[")))
        return fail("post_lift: not a store to c->x[n] + imm: {}", trim(line));
    return Field{field->numbers[0], field->numbers[1]};
}

bool has_statement(const Lines& lines, LineRange range, std::string_view statement) {
    return range.find_first(lines, [&](auto& line) { return statement_text(line) == statement; })
        .has_value();
}

Result<> check_unchanged(const Lines& lines, LineRange range, Register x, Address site) {
    const auto changes = [&](auto& line) {
        // A call counts as a change because the callee works on the same context and may write the
        // register.
        return assigns_register(line, x) || is_call_line(line);
    };
    if (const auto at = range.find_first(lines, changes))
        return fail("post_lift: L_{:x}: x{} changes before store: {}", site, x, trim(lines[*at]));
    return {};
}

Result<> replace_in_fnan32(std::string& line, std::string_view old, std::string_view replacement) {
    const std::size_t expression = line.find("fnan32(");
    if (expression == npos)
        return fail("post_lift: missing fnan32 in {}", line);
    const std::size_t at = line.find(old, expression);
    // `old` has to stand before the first ");" behind "fnan32(". If it is missing, `at` is npos
    // and fails this test too, with the line still untouched.
    if (at >= line.find(");", expression))
        return fail("post_lift: {} not found in fnan32 of {}", old, line);
    line.replace(at, old.size(), replacement);
    return {};
}

}  // namespace ks::game
