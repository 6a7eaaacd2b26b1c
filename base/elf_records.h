// The records and numbers of the ELF64 format that the build tool and the host both read.
#pragma once

#include <array>
#include <cstdint>

namespace ks::elf {

constexpr std::array<char, 4> magic = {'\x7f', 'E', 'L', 'F'};

struct FileHeader {
    std::array<char, 4> magic;
    std::uint8_t word_class, byte_order, ident_version;
    std::array<std::uint8_t, 9> ident_padding;
    std::uint16_t type, machine;
    std::uint32_t version;
    std::uint64_t entry, program_header_offset, section_header_offset;
    std::uint32_t flags;
    std::uint16_t header_size;
    std::uint16_t program_header_size, program_header_count;
    std::uint16_t section_header_size, section_header_count;
    std::uint16_t section_names_index;
};
static_assert(sizeof(FileHeader) == 64);

enum class SegmentType : std::uint32_t { load = 1, dynamic = 2, tls = 7, eh_frame = 0x6474e550 };
enum SegmentFlags : std::uint32_t { segment_execute = 1, segment_write = 2, segment_read = 4 };

struct ProgramHeader {
    SegmentType type;
    std::uint32_t flags;
    std::uint64_t offset, address, physical_address, file_size, memory_size, alignment;
};
static_assert(sizeof(ProgramHeader) == 56);

enum class SectionType : std::uint32_t {
    null = 0,
    progbits = 1,
    symtab = 2,
    strtab = 3,
    rela = 4,
    dynamic = 6,
    nobits = 8,
    dynsym = 11,
    version_definitions = 0x6ffffffd,
    version_needs = 0x6ffffffe,
    version_symbols = 0x6fffffff,
};
enum SectionFlags : std::uint64_t { section_write = 1, section_alloc = 2, section_execute = 4 };

struct SectionHeader {
    std::uint32_t name;
    SectionType type;
    std::uint64_t flags, address, offset, size;
    std::uint32_t link, info;
    std::uint64_t alignment, entry_size;
};
static_assert(sizeof(SectionHeader) == 64);

enum class Tag : std::uint64_t {
    null = 0,
    pltrelsz = 2,
    hash = 4,
    strtab = 5,
    symtab = 6,
    rela = 7,
    relasz = 8,
    strsz = 10,
    init = 12,
    jmprel = 23,
    init_array = 25,
    init_arraysz = 27,
};

struct DynamicEntry {
    Tag tag;
    std::uint64_t value;
};

enum class SymbolType : std::uint8_t { none = 0, object = 1, function = 2, section = 3, file = 4 };
enum class SymbolBinding : std::uint8_t { local = 0, global = 1, weak = 2 };

struct Symbol {
    std::uint32_t name;
    std::uint8_t info, other;
    std::uint16_t section;
    std::uint64_t value, size;

    bool defined() const { return section != 0; }
    SymbolType type() const { return SymbolType(info & 15); }
    SymbolBinding binding() const { return SymbolBinding(info >> 4); }
};
static_assert(sizeof(Symbol) == 24);

// AArch64's dynamic relocations.
enum class RelocationType : std::uint32_t {
    abs64 = 257,
    glob_dat = 1025,
    jump_slot = 1026,
    relative = 1027,
};

struct Relocation {
    std::uint64_t offset;
    RelocationType type;
    std::uint32_t symbol;
    std::int64_t addend;
};
static_assert(sizeof(Relocation) == 24);

// In an executable converted from an NSO, the byte at image address A lies at file offset
// A + image_file_offset.
constexpr std::uint64_t image_file_offset = 0x1000;

// The console's module header, found through the image's second 32-bit word. Its offsets are
// relative to the header itself.
struct ModuleHeader {
    static constexpr std::uint64_t pointer_address = 4;
    static constexpr std::array<char, 4> expected_magic = {'M', 'O', 'D', '0'};

    std::array<char, 4> magic;
    std::int32_t dynamic, bss_start, bss_end;
};

}  // namespace ks::elf
