/*
 * Turns the code of a shader stage into a list of decoded instructions, or refuses it with a
 * reason. Program::decode checks size, stage and tessellation mode before it reads anything from
 * the code. The other methods rely on what it stored: the words for jump targets, the header or
 * the stage input for memory sizes.
 */
#include "gfx/shader/decode/program.h"

#include <algorithm>

#include "gfx/shader/decode/fields.h"

namespace ks::gfx::shader {
namespace {

constexpr std::uint64_t most_local_bytes = 64 << 10;
constexpr std::uint64_t most_shared_bytes = 1 << 20;

bool is_tessellation_mode(std::uint32_t mode) {
    return mode == mx_tess_triangles || mode == mx_tess_quads || mode == mx_tess_isolines;
}

}  // namespace

Refusable<Program> Program::decode(const mx_stage_input& input,
                                   const TranslatorSettings& settings) {
    Program program(input, settings);
    const std::size_t header_size = program.is(Stage::compute) ? 0 : sizeof(ProgramHeader);
    if (input.code.size() < header_size + 2 * word_bytes)
        return refuse("no code", "no code");
    if (program.is(Stage::geometry) || program.stage_number() >= shader_stage_count)
        return refuse("geometry stage", "stage {} is not supported", program.stage_number());
    if (program.is(Stage::tess_evaluation) && !is_tessellation_mode(input.tess_mode))
        return refuse("tessellation mode", "primitive mode 0x{:x}", input.tess_mode);

    if (header_size != 0)
        program.header_ = load<ProgramHeader>(input.code.data());
    program.words_.reserve(input.code.size() / word_bytes);
    // Decodes each whole word after the header and ignores a shorter tail. Indices into words_
    // thus count from the end of the header, not from the start of the code.
    for (std::size_t at = header_size; input.code.holds(at, word_bytes); at += word_bytes)
        program.words_.emplace_back(load<std::uint64_t>(&input.code[at]));
    return program;
}

std::uint32_t Program::jump_target(std::uint32_t word) const {
    // The offset is in bytes from the following word: at word 10, an offset of -16 is -2 words of
    // eight bytes and leads to 9. The cast keeps the division signed, without which a backward
    // jump would become a huge number.
    const std::int32_t words = words_[word].signed_value(field::jump_offset) / int{word_bytes};
    return instruction_from(word + 1 + words);
}

std::uint32_t Program::local_words() const {
    const std::uint64_t bytes =
        is(Stage::compute)
            ? input_.lmem_size
            : header_.local_bytes_low + (std::uint64_t{header_.local_bytes_high} << 24);
    // The cap bounds what a header or input can ask for, to 16384 words at most.
    return divide_up(std::min(bytes, most_local_bytes), 4);
}

std::uint32_t Program::shared_words() const {
    if (!is(Stage::compute))
        return 0;
    return divide_up(std::min<std::uint64_t>(input_.smem_size, most_shared_bytes), 4);
}

}  // namespace ks::gfx::shader
