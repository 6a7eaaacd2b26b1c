// Machine code for tests, written as assembly with ';' between the instructions.
#pragma once

#include <fmt/format.h>

#include "tests/tools/ksbuild/assembled/assembled_module.h"
#include "tests/tools/ksbuild/lifter/test_module.h"

namespace ks::test {

using Words = std::vector<std::uint32_t>;

// Each row together with the words of its member `code`, from one run of the assembler.
template <class Row>
std::vector<std::pair<Row, Words>> assembled(const std::vector<Row>& rows) {
    std::string source;
    for (std::size_t i = 0; i < rows.size(); ++i)
        source += fmt::format("begin{0}: {1}\nend{0}:\n", i, rows[i].code);
    const AssembledModule module(source);

    std::vector<std::pair<Row, Words>> result;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Words words;
        for (auto at = module[fmt::format("begin{}", i)]; at < module[fmt::format("end{}", i)];
             at += a64::instruction_size)
            words.push_back(load<std::uint32_t>(&module.elf().at(elf::image_file_offset + at)));
        result.emplace_back(rows[i], std::move(words));
    }
    return result;
}

// An image whose one function, at `snippet_entry`, is these words and a RET.
constexpr lifter::Address snippet_entry = lifter::game_base + 0x100;

inline lifter::Image image_of(Words words) {
    constexpr std::size_t offset = snippet_entry - lifter::game_base;
    words.push_back(op::ret);
    TestModule module(offset + words.size() * a64::instruction_size);
    module.put(offset, words);
    module.add_pointer(offset);
    return module.image();
}

}  // namespace ks::test
