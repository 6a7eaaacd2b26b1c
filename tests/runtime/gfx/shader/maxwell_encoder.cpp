/*
 * Runs nouveau_compiler on a TGSI file and pairs each code word it prints with the IR line that
 * the word encodes. compile_tgsi strips the colours from the output, cuts out the final listing
 * and hands its numbered lines to parse_ir, which sorts the tokens of a line into guard,
 * operation, types, operands and keywords. The hexadecimal code after the listing is then joined
 * into 64-bit words. Words and lines are matched by position alone, so a difference in their
 * number throws instead of giving shifted pairs.
 */
#include "tests/runtime/gfx/shader/maxwell_encoder.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "base/text.h"
#include "tests/support/support.h"

namespace ks::gfx::test {
namespace {

// Every fourth word, from the first, schedules the three after it.
constexpr unsigned words_per_group = 4;

// The whole token has to match, so "u32" is a type while "u32x" would end up among the keywords.
bool is_type(std::string_view token) {
    static const std::regex type{"[fsu](8|16|32|64)|b(96|128)"};
    return std::regex_match(token.begin(), token.end(), type);
}

bool is_operand(std::string_view token) {
    static const std::regex operand{
        R"(\$.*|c\d+\[.*|[agsl]\[.*|sv\[.*|-?0x[0-9a-f]+|-?\d+(\.\d+)?|#|-|BB:\d+)"};
    return std::regex_match(token.begin(), token.end(), operand);
}

// Escape sequences would stick to the tokens and break the searches and patterns below, so they go
// before anything is parsed.
std::string without_colours(std::string_view text) {
    static const std::regex escape{"\x1b\\[[0-9;]*m"};
    return std::regex_replace(std::string(text), escape, "");
}

}  // namespace

// The pattern must cover the whole text: "$r4d" gives 4, while "$p0" and the address "g[$r2d+0x4]"
// give nothing.
std::optional<unsigned> IrOperand::register_number() const {
    static const std::regex gpr{R"(\$r(\d+)[dtq]?)"};
    std::smatch match;
    if (!std::regex_match(text, match, gpr))
        return std::nullopt;
    return std::stoul(match[1]);
}

// Searches only the tokens that parse_ir could place nowhere else, so the operation and the types
// are not found here.
bool IrInstruction::has(std::string_view keyword) const {
    return std::ranges::find(keywords, keyword) != keywords.end();
}

// With braces the `defined` marks decide and `results` is ignored. Without them, "atom add u32 $r3
// g[$r0d+0x0] $r2" and one result leave the address and $r2.
std::vector<IrOperand> IrInstruction::sources(unsigned results) const {
    // Several results stand in braces; else the first ones are.
    const bool braced = std::ranges::any_of(operands, &IrOperand::defined);
    std::vector<IrOperand> all;
    for (std::size_t k = 0; k < operands.size(); ++k) {
        if (braced ? !operands[k].defined : k >= results)
            all.push_back(operands[k]);
    }
    return all;
}

IrInstruction parse_ir(std::string_view line) {
    IrInstruction ir{.line = std::string(line)};
    std::vector<std::string_view> tokens = split_words(line);
    std::size_t at = 0;
    const auto is_predicate = [&](std::size_t k) {
        return k < tokens.size() && tokens[k].starts_with("$p");
    };
    // A leading "not" counts as part of the guard only when a predicate follows it; otherwise it
    // is taken for the operation.
    if (is_predicate(0) || (tokens.size() > 1 && tokens[0] == "not" && is_predicate(1))) {
        ir.guard_negated = tokens[0] == "not";
        at = ir.guard_negated ? 1 : 0;
        ir.guard = tokens[at][2] - '0';
        ++at;
    }
    if (at < tokens.size() && tokens[at] == "sat") {
        ir.saturates = true;
        ++at;
    }
    if (at < tokens.size())
        ir.op = tokens[at++];
    // Modifiers come before their operand, so they gather here until it arrives, and are then
    // cleared so that the next operand starts plain.
    IrOperand pending;
    bool in_braces = false;
    for (; at < tokens.size(); ++at) {
        const std::string_view token = tokens[at];
        if (token.starts_with("(SUBOP:")) {
            // The prefix is seven characters long, and stoul stops by itself at the closing
            // parenthesis.
            ir.subop = std::stoul(std::string(token.substr(7)));
        } else if (token == "{" || token == "}") {
            in_braces = token == "{";
        } else if (token == "neg") {
            pending.negated = true;
        } else if (token == "abs") {
            pending.absolute = true;
        } else if (token == "not") {
            pending.inverted = true;
        } else if (is_type(token)) {
            ir.types.emplace_back(token);
        } else if (is_operand(token)) {
            pending.text = token;
            pending.defined = in_braces;
            ir.operands.push_back(pending);
            pending = {};
        } else {
            // Whatever is neither modifier, type nor operand is kept in order, such as the "add"
            // of an atomic or "ftz".
            ir.keywords.emplace_back(token);
        }
    }
    return ir;
}

std::vector<EncodedInstruction> compile_tgsi(const Path& tgsi) {
    Command command{
        .program = ks::test::repository() / "deps/nouveau-compiler/bin/nouveau_compiler",
        .environment{{"NV50_PROG_DEBUG", "1"}}};
    command.add("-a", "12b", tgsi.string());
    const std::string text = without_colours(ks::test::output_of(command));

    // The last listing before the code is the one that was encoded.
    const std::size_t code = text.find("program binary");
    const std::size_t listing = text.rfind("MAIN:", code);
    if (code == std::string::npos || listing == std::string::npos)
        throw std::runtime_error("no listing or code in:\n" + text);
    std::vector<IrInstruction> instructions;
    // Takes only lines of the form "3: mov u32 $r0 $r1 (8)" and captures the middle; headings of
    // blocks and blank lines do not match and drop out.
    static const std::regex numbered{R"(^\s*\d+: (.*) \(\d+\)$)"};
    for (const std::string_view line : split_lines(text.substr(listing, code - listing))) {
        std::match_results<std::string_view::const_iterator> match;
        if (std::regex_match(line.begin(), line.end(), match, numbered))
            instructions.push_back(parse_ir(std::string_view(match[1].first, match[1].second)));
    }

    std::vector<std::uint32_t> halves;
    // Starts at the end of the heading's line, because the heading's own words are not hexadecimal
    // and stoul would throw on them.
    const std::string_view words = std::string_view(text).substr(text.find('\n', code));
    for (const std::string_view word : split_words(words))
        halves.push_back(std::stoul(std::string(word), nullptr, 16));
    std::vector<EncodedInstruction> encoded;
    for (std::size_t k = 0; 2 * k + 1 < halves.size(); ++k) {
        if (k % words_per_group == 0)
            continue;
        // The low half is printed first. The high half is widened before the shift, so 0x00000001
        // and 0x50000000 make 0x5000000000000001.
        const std::uint64_t word = halves[2 * k] | std::uint64_t{halves[2 * k + 1]} << 32;
        // Checked before the index below is used, which would otherwise run past the listing.
        if (encoded.size() == instructions.size())
            throw std::runtime_error(
                fmt::format("{}: more words than instructions", tgsi.string()));
        encoded.push_back({word, instructions[encoded.size()]});
    }
    if (encoded.size() != instructions.size())
        throw std::runtime_error(fmt::format("{}: fewer words than instructions", tgsi.string()));
    return encoded;
}

Path tgsi_folder() { return ks::test::repository() / "tests/runtime/gfx/shader/testdata/maxwell"; }

std::vector<Path> tgsi_programs() {
    std::vector<Path> programs;
    for (const auto& entry : std::filesystem::directory_iterator(tgsi_folder()))
        programs.push_back(entry.path());
    // A directory is walked in no particular order; sorting makes it the same on each run.
    std::ranges::sort(programs);
    return programs;
}

}  // namespace ks::gfx::test
