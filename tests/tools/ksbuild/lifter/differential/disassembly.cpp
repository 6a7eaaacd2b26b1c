/*
 * Has llvm-mc disassemble a list of words in one run and pairs its output with them again. Invalid
 * words are missing from the listing and known only from the warnings, so the warnings are read
 * first. The text of each word then yields its mnemonic and its form, under which the tests group
 * similar instructions.
 */
#include "disassembly.h"

#include <fmt/format.h>

#include "base/text.h"
#include "tests/support/support.h"

namespace ks::test {

std::string_view Disassembled::mnemonic() const {
    return std::string_view(text).substr(0, text.find(' '));
}

// Digits stay in the mnemonic and after a dot, where they give the lane arrangement. Register
// numbers, lane indices and everything after `#` go. `ldr x0, [sp, #16]` becomes `ldr x, [x, #]`,
// since the zero register and a stack pointer base count as ordinary registers.
std::string Disassembled::form() const {
    std::string form(mnemonic());
    const std::string operands = replace_all(text.substr(form.size()), "zr", "");
    enum { nothing, arrangement, immediate } inside = nothing;
    for (const char c : operands) {
        const bool is_digit = c >= '0' && c <= '9';
        if (c == ',' || c == ']')
            inside = nothing;
        if (inside == arrangement || (inside == nothing && !is_digit))
            form += c;
        if (inside != immediate && (c == '.' || c == '#' || c == '['))
            inside = c == '.' ? arrangement : c == '#' ? immediate : nothing;
    }
    return replace_all(form, "[sp", "[x");
}

std::string Disassembled::name() const { return fmt::format("{:08x} ({})", word, text); }

std::vector<Disassembled> disassemble(std::span<const std::uint32_t> words) {
    std::string input;
    // llvm-mc takes bytes in memory order: d503201f is written as `0x1f 0x20 0x3 0xd5`.
    for (const std::uint32_t word : words)
        input += fmt::format("{:#x}\n", fmt::join(record_bytes(word), " "));
    const Scratch scratch;
    Command command{.program = llvm_tool("llvm-mc"), .input = scratch.write("words", input)};
    command.add("--disassemble", "-triple=aarch64", "-mattr=+lor,+pauth,+hbc", "-o",
                scratch / "listing");

    // Warnings name the input line; the listing has a line for each word that is an instruction.
    std::vector<Disassembled> result(words.size());
    std::vector<bool> invalid(words.size());
    const std::string warnings = output_of(command);
    for (const std::string_view line : split_lines(warnings)) {
        if (!line.starts_with("<stdin>:"))
            continue;
        const std::size_t index = parse_integer<std::size_t>(split(line, ':')[1]).value() - 1;
        if (line.contains("invalid instruction"))
            invalid[index] = true;
        else
            result[index].unpredictable = true;
    }
    const std::string listing = scratch.read("listing");
    std::vector<std::string_view> lines = split_lines(listing);
    std::erase_if(lines, [](std::string_view line) {
        return trim(line).empty() || trim(line).starts_with('.') || trim(line).starts_with("//");
    });
    // `next` moves only past valid words. If the second of three is invalid, the third takes the
    // second line.
    for (std::size_t i = 0, next = 0; i < words.size(); ++i) {
        result[i].word = words[i];
        if (!invalid[i]) {
            const std::string_view line = lines.at(next++);
            result[i].text = replace_all(trim(line.substr(0, line.find("//"))), "\t", " ");
        }
    }
    return result;
}

}  // namespace ks::test
