// The smallest linked module that converts: three segments of 34, 64 and 64 bytes.
#pragma once

#include "base/bytes.h"
#include "base/elf_records.h"

namespace ks::test {

// The object's own bytes are the ELF file, so the order and sizes of the members fix the offsets
// in `loads`: 64 + 3 * 56 = 232 for rodata, 296 for data, 360 for text.
struct TinyModule {
    struct [[gnu::packed]] Text {
        std::uint32_t first_word = 0, module_offset = 8;
        // Offsets count from this header, which lies at address 8: DYNAMIC is at 8 + 0x1FF8 =
        // 0x2000, and the bss runs from 0x2040 to 0x2060.
        elf::ModuleHeader module{elf::ModuleHeader::expected_magic, 0x1FF8, 0x2038, 0x2058};
        std::uint8_t code[10]{};
    };

    static constexpr elf::ProgramHeader load(std::uint64_t offset, std::uint64_t address,
                                             std::uint64_t size, std::uint64_t memory_size) {
        return {elf::SegmentType::load, 0, offset, address, address, size, memory_size, 0x1000};
    }

    elf::FileHeader header{
        .magic = elf::magic, .program_header_offset = 64, .program_header_count = 3};
    elf::ProgramHeader loads[3] = {load(360, 0, 34, 34), load(232, 0x1000, 64, 64),
                                   load(296, 0x2000, 64, 96)};
    std::uint8_t rodata[64]{};
    elf::DynamicEntry dynamic[4] = {
        {elf::Tag::symtab, 0x1000}, {elf::Tag::strtab, 0x1018}, {elf::Tag::strsz, 1}, {}};
    Text text;
};
static_assert(offsetof(TinyModule, text) == 360);

}  // namespace ks::test
