// Writes shader containers as the game's data holds them, from stages the sample's assembler made:
// BNSH files of program variations and DAT files of single stages. The tests and the sample's
// store are made with it; nothing in the host writes these files.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "sample/shader_asm/assembler.h"

namespace ks::shader_container {

// A program is the sections of its stages; a variation has up to three programs, in the slots
// at 0, 8 and 16 of its record (an empty one is absent).
using Program = std::vector<shader_asm::Sections>;

struct Variation {
    std::array<Program, 3> programs;
};

// Where the stages' data sections go: each beside its control section, or all of them together in
// one block at the container's end that begins on a page of its own, so that a game can lay a
// memory pool over its code.
enum class CodeLayout { beside_controls, code_block };
constexpr std::size_t code_block_alignment = 4096;

Bytes write_bnsh(std::string_view name, const std::vector<Variation>& variations,
                 CodeLayout layout = CodeLayout::beside_controls);

Bytes write_dat(const std::vector<shader_asm::Sections>& entries);

}  // namespace ks::shader_container
