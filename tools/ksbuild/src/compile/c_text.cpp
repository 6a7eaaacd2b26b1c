/*
 * Answers questions about lifted C by matching lines and identifiers, relying on the fixed layout
 * that the lifter writes. Small helpers eat a prefix from a string_view and report what they
 * found; the public functions run them over the lines of a text. The helpers return views into
 * their input, as does the heading of a LiftedFunction, so the text must outlive them.
 */
#include "compile/c_text.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "base/text.h"

namespace ks::compile {
namespace {

bool is_ident_char(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view leading_ident(std::string_view text) {
    return {text.begin(), std::ranges::find_if_not(text, is_ident_char)};
}

bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Takes "void name" off the front of a line and returns the name; empty for any other line.
std::string_view take_function_name(std::string_view& line) {
    if (!consume(line, "void "))
        return {};
    const std::string_view name = leading_ident(line);
    line.remove_prefix(name.size());
    return name;
}

std::string_view included_name(std::string_view line) {
    line = trim(line);
    if (!consume(line, "#"))
        return {};
    line = trim(line);
    if (!consume(line, "include") || line.starts_with('"'))
        return {};
    line = trim(line);
    if (!consume(line, "\"") || !line.contains('"'))
        return {};
    return line.substr(0, line.find('"'));
}

// The line is a copy, so eating its front leaves the caller's view whole. The result of the first
// consume is ignored because "static " is optional.
bool opens_definition(std::string_view line) {
    consume(line, "static ");
    return !take_function_name(line).empty() &&
           (line == "(Ctx *c) {" || line == "(Ctx *c, uint64_t rp) {");
}

}  // namespace

std::vector<std::string> quoted_includes(std::string_view text) {
    std::vector<std::string> names;
    for (const std::string_view line : split(text, '\n')) {
        if (const std::string_view name = included_name(line); !name.empty())
            names.emplace_back(name);
    }
    return names;
}

// Whole lines are compared, so a new parameter list counts as a change: "void f(Ctx *c);" replaced
// by "void f(Ctx *c, uint64_t rp);" yields f. Functions that are only new in `current` are not
// reported, and reordering lines yields nothing.
NameSet changed_prototypes(std::string_view previous, std::string_view current) {
    if (previous == current)
        return {};
    const std::vector<std::string_view> lines = split_lines(current);
    const std::unordered_set<std::string_view> kept(lines.begin(), lines.end());
    NameSet names;
    for (std::string_view line : split_lines(previous)) {
        if (kept.contains(line))
            continue;
        const std::string_view name = take_function_name(line);
        if (!name.empty() && line.starts_with('('))
            names.emplace(name);
    }
    return names;
}

bool mentions_any(std::string_view text, const NameSet& names) {
    while (!text.empty()) {
        const std::string_view word = leading_ident(text);
        if (!word.empty() && names.contains(word))
            return true;
        // Skipping the whole word keeps a name from matching inside a longer one: f_1 is not found
        // in f_10 or xf_1. Other characters are skipped singly, and the minimum of 1 keeps the
        // loop moving.
        text.remove_prefix(std::max<std::size_t>(word.size(), 1));
    }
    return false;
}

// Only a brace in the first column closes a function; an indented one belongs to an inner block
// and counts as a statement, as does a blank line. A function still open at the end of the text is
// dropped.
std::vector<LiftedFunction> lifted_functions(std::string_view text) {
    std::vector<LiftedFunction> functions;
    std::optional<LiftedFunction> open;
    for (const std::string_view line : split(text, '\n')) {
        if (!open) {
            if (opens_definition(line))
                open = LiftedFunction{.heading = line.substr(0, line.rfind(" {")), .statements = 0};
        } else if (line.starts_with('}')) {
            functions.push_back(*std::exchange(open, std::nullopt));
        } else {
            ++open->statements;
        }
    }
    return functions;
}

}  // namespace ks::compile
