// An SDK image of a few bytes, laid out with the system's own ELF declarations.
#pragma once

#include <elf.h>

#include <cstddef>

#include "base/bytes.h"

namespace ks::test {

// The default member values form a loadable image; a test changes a copy to damage it. Segment 0
// maps the file from offset 0 to address 0, so offsetof serves both as file offset and as address
// in the image.
struct SmallSdk {
    static constexpr std::uint64_t span = 0x2000;

    Elf64_Ehdr header{.e_ident = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3},
                      .e_phoff = offsetof(SmallSdk, segments),
                      .e_phnum = 2};
    Elf64_Phdr segments[2]{
        {.p_type = PT_LOAD, .p_filesz = sizeof(SmallSdk), .p_memsz = span},
        {.p_type = PT_DYNAMIC, .p_vaddr = offsetof(SmallSdk, dynamic)},
    };
    // Five entries are filled in; the sixth stays zero, which is DT_NULL and ends the table.
    Elf64_Dyn dynamic[6]{
        {DT_HASH, {offsetof(SmallSdk, hash)}},      {DT_STRTAB, {offsetof(SmallSdk, names)}},
        {DT_SYMTAB, {offsetof(SmallSdk, symbols)}}, {DT_RELA, {offsetof(SmallSdk, relocations)}},
        {DT_RELASZ, {3 * sizeof(Elf64_Rela)}},
    };
    // The second word is the chain count, which equals the number of symbols and must follow the
    // size of symbols.
    std::uint32_t hash[2]{0, 5};
    char names[72] = "\0nnLifted\0div\0nnOutside\0__nnDetailNintendoSdkRuntimeObjectFileRefer";
    // st_name is an offset into names: "div" starts at 10, after the leading zero and "nnLifted"
    // with its terminator. The fourth symbol has no section and is therefore undefined.
    Elf64_Sym symbols[5]{
        {},
        {.st_name = 1, .st_shndx = 1, .st_value = 0x1000},
        {.st_name = 10, .st_shndx = 1, .st_value = 0x1100},
        {.st_name = 14},
        {.st_name = 24, .st_shndx = 1, .st_value = 0x1800},
    };
    Elf64_Rela relocations[3]{
        {offsetof(SmallSdk, pointers[0]), R_AARCH64_RELATIVE, 0x44},
        {offsetof(SmallSdk, pointers[1]), ELF64_R_INFO(2, R_AARCH64_ABS64), 8},
        {offsetof(SmallSdk, pointers[2]), ELF64_R_INFO(3, R_AARCH64_ABS64), 8},
    };
    // The ones make a relocation that was passed over visible, even where the right result is 0.
    std::uint64_t pointers[3]{1, 1, 1};
};

}  // namespace ks::test
