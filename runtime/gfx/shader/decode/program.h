// A stage's code as decoded instructions, beside what its caller asked for.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "gfx/shader/decode/instruction.h"
#include "gfx/shader/decode/program_header.h"
#include "gfx/shader/translator.h"

namespace ks::gfx::shader {

using Stage = nvn_shader_stage;

// Why a stage cannot be translated.
struct Refusal {
    std::string construct;
    std::string detail;
};

template <class T = void>
using Refusable = std::expected<T, Refusal>;

template <class... Args>
std::unexpected<Refusal> refuse(std::string_view construct, fmt::format_string<Args...> detail,
                                Args&&... args) {
    return std::unexpected(
        Refusal{std::string(construct), fmt::format(detail, std::forward<Args>(args)...)});
}

// Code is counted in 64-bit words. Every fourth, from the first on, schedules the next three and is
// no instruction.
inline constexpr std::uint32_t word_bytes = 8;
inline constexpr std::uint32_t entry_word = 1;

constexpr bool is_control_word(std::uint32_t word) { return word % 4 == 0; }

constexpr std::uint32_t instruction_from(std::uint32_t word) {
    return word + is_control_word(word);
}

class Program {
public:
    // The input and the settings must outlive the program.
    static Refusable<Program> decode(const mx_stage_input& input,
                                     const TranslatorSettings& settings);

    const mx_stage_input& input() const { return input_; }
    const TranslatorSettings& settings() const { return settings_; }
    const ProgramHeader& header() const { return header_; }  // all zero for compute

    bool is(Stage stage) const { return input_.stage == stage; }
    unsigned stage_number() const { return static_cast<unsigned>(input_.stage); }
    bool tessellates() const { return is(Stage::tess_control) || is(Stage::tess_evaluation); }
    bool vulkan() const { return input_.vulkan; }
    bool is_vulkan(Stage stage) const { return vulkan() && is(stage); }
    bool is_scaled() const { return is_vulkan(Stage::fragment) && input_.scaled_fragcoord; }
    bool drops_clip_distances() const { return vulkan() && settings_.clip == 2; }

    std::uint32_t size() const { return words_.size(); }
    Instruction operator[](std::uint32_t word) const { return words_[word]; }

    // The nearest instruction in front of `word` that `matches`, or 0.
    std::uint32_t find_before(std::uint32_t word, std::predicate<Instruction> auto matches) const {
        while (word-- > entry_word) {
            if (!is_control_word(word) && matches(words_[word]))
                return word;
        }
        return 0;
    }

    // Where the relative jump at `word` leads, which may be outside the code.
    std::uint32_t jump_target(std::uint32_t word) const;

    std::uint32_t local_words() const;
    std::uint32_t shared_words() const;

private:
    Program(const mx_stage_input& input, const TranslatorSettings& settings)
        : input_(input), settings_(settings) {}

    const mx_stage_input& input_;
    const TranslatorSettings& settings_;
    ProgramHeader header_{};
    std::vector<Instruction> words_;
};

}  // namespace ks::gfx::shader
