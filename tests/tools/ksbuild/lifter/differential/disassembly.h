// Instruction words as llvm-mc reads them: the tests' independent view of what a word is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks::test {

struct Disassembled {
    std::uint32_t word;
    std::string text;            // empty when the word is no instruction
    bool unpredictable = false;  // such as a load into its own written-back base

    std::string_view mnemonic() const;

    // The text without register numbers and immediates: "add v.4s, v.4s, v.4s".
    std::string form() const;

    // "4ea28420 (add v0.4s, v1.4s, v2.4s)".
    std::string name() const;
};

// For the console's processor, plus the LORegion accesses that share an encoding with LDAR.
std::vector<Disassembled> disassemble(std::span<const std::uint32_t> words);

}  // namespace ks::test
