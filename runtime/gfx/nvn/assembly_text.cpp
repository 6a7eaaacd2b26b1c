/*
 * Recognises the stage of an assembly text, renumbers its parameter buffers and notes which
 * storage buffers it names and writes. All of this is plain text search built on
 * take_number_after, which moves a view forward through the text; nothing parses the language.
 * rewrite_assembly does the work for one text and adds the numbers it meets to a BindingUses,
 * whose report lists them by the game's numbering.
 */
#include "gfx/nvn/assembly_text.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace ks::nvn {
namespace {

using gfx::nvn_shader_stage;

constexpr std::string_view buffer_prefix = "program.buffer[";
constexpr std::string_view storage_prefix = "program.storage[";
constexpr std::string_view storage_variable = "sbo_buf";
constexpr unsigned storage_count = 32;

// Finds the next `prefix` with a number behind it, and drops both from `text` with all before.
std::optional<std::uint32_t> take_number_after(std::string_view& text, std::string_view prefix) {
    // A prefix without a readable number, such as "program.buffer[x]", is passed over and the
    // search goes on behind it. After "program.buffer[5]" the view begins at the closing bracket.
    // If nothing is found, `text` stays unchanged.
    for (auto at = text.find(prefix); at != text.npos; at = text.find(prefix, at + 1)) {
        std::uint32_t number;
        const auto [end, error] =
            std::from_chars(text.begin() + at + prefix.size(), text.end(), number);
        if (error == std::errc()) {
            text = {end, text.end()};
            return number;
        }
    }
    return std::nullopt;
}

// A number that finds no room gets the one past the end, which the driver refuses.
std::size_t position_of(std::vector<std::uint32_t>& buffers, std::uint32_t number) {
    // The numbers 5, 2, 5 get the positions 0, 1, 0. Once 16 are held, each further new number
    // gets 16 and is not stored.
    const std::size_t position = std::ranges::find(buffers, number) - buffers.begin();
    if (position == buffers.size() && position < gfx::AssemblyText::max_buffers)
        buffers.push_back(number);
    return position;
}

std::uint32_t written_storage(std::string_view text) {
    const auto lines = split_lines(text);
    std::array<std::uint32_t, storage_count> binding_bit{};
    for (std::string_view line : lines) {
        // The line "STORAGE sbo_buf3[] = { program.storage[7] };" sets entry 3 to 1 << 7. The
        // variable has to be taken first, as the binding is sought in what follows it. `line` is a
        // copy, so the second pass still sees whole lines.
        const auto variable = take_number_after(line, "STORAGE sbo_buf");
        const auto binding = take_number_after(line, storage_prefix);
        if (variable && *variable < storage_count && binding)
            binding_bit[*variable] = 1u << *binding % storage_count;
    }

    std::uint32_t mask = 0;
    for (std::string_view line : lines) {
        if (!line.starts_with("STB") && !line.starts_with("ATOM") && !line.starts_with("CSWAP"))
            continue;
        const auto variable = take_number_after(line, storage_variable);
        // A variable without a declaration adds nothing, since its entry is still 0.
        if (variable && *variable < storage_count)
            mask |= binding_bit[*variable];
    }
    return mask;
}

}  // namespace

void BindingUses::count_buffer(nvn_shader_stage stage, std::uint32_t number) {
    Counts& counts = buffers_[std::to_underlying(stage)];
    // Numbers from 32 on are left out, whereas count_storage folds them into its 32 counters.
    if (number < counts.size())
        ++counts[number];
}

std::string BindingUses::listed(const Counts& counts) {
    std::string text;
    for (std::size_t number = 0; number < counts.size(); ++number) {
        // The counter is read once, so the value tested is the value printed even if another
        // thread counts meanwhile. Unused numbers are skipped, and an empty result lets report()
        // leave out the stage.
        if (const std::int64_t count = counts[number])
            text += fmt::format(" {}:{}", number, count);
    }
    return text;
}

std::string BindingUses::report() const {
    std::string text;
    for (std::size_t stage = 0; stage < buffers_.size(); ++stage) {
        if (const std::string uses = listed(buffers_[stage]); !uses.empty()) {
            text += fmt::format("nvn_gl: program.buffer[n] uses in {} programs (n:count):{}\n",
                                gfx::shader_stage_names[stage], uses);
        }
    }
    return text + fmt::format("nvn_gl: program.storage[n] uses (n:count):{}\n", listed(storage_));
}

std::optional<nvn_shader_stage> stage_of_assembly(std::string_view text) {
    constexpr std::size_t shortest = 9;
    // The order must be that of nvn_shader_stage, because the index is cast to the stage.
    constexpr std::array<std::string_view, gfx::shader_stage_count> prefixes = {
        "!!NVvp", "!!NVfp", "!!NVgp", "!!NVtcp", "!!NVtep", "!!NVcp"};
    for (std::uint32_t stage = 0; stage < prefixes.size(); ++stage) {
        if (text.size() >= shortest && text.starts_with(prefixes[stage]))
            return nvn_shader_stage{stage};
    }
    return std::nullopt;
}

gfx::AssemblyText rewrite_assembly(std::string_view text, nvn_shader_stage stage,
                                   BindingUses& uses) {
    gfx::AssemblyText result{.written_storage_mask = written_storage(text)};

    for (std::string_view rest = text;
         const auto number = take_number_after(rest, storage_prefix);) {
        result.storage_mask |= 1u << *number % storage_count;
        uses.count_storage(*number);
    }

    // Each round copies the text up to the bracket before the number, then writes the new position
    // in place of the number. `text` then moves up to `rest`, so what remains after the last match
    // is the tail appended below. The search for storage numbers has to come before this loop,
    // which uses up `text`.
    for (std::string_view rest = text; const auto number = take_number_after(rest, buffer_prefix);
         text = rest) {
        const std::string_view taken(text.begin(), rest.begin());
        result.text += taken.substr(0, taken.rfind('[') + 1);
        result.text += std::to_string(position_of(result.buffers, *number));
        uses.count_buffer(stage, *number);
    }
    result.text += text;
    return result;
}

}  // namespace ks::nvn
