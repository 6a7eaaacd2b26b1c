// The code symbols of an ELF file of this PC, chosen and spelled as `nm` does.
#pragma once

#include <string>
#include <vector>

#include "base/files.h"

namespace ks::lprof {

struct CodeSymbol {
    std::uint64_t value;
    std::string name;  // a dynamic symbol's ends in "@version" or "@@version", if it has one

    auto operator<=>(const CodeSymbol&) const = default;
};

// In the order of the symbol table or, if that holds none, of the dynamic one. Whatever cannot be
// read gives fewer symbols, never an error.
std::vector<CodeSymbol> elf_syms(ByteView file);
std::vector<CodeSymbol> elf_syms_of_file(const Path& path);

}  // namespace ks::lprof
