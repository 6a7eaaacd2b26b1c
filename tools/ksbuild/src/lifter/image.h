// An executable as the lifter sees it. Its tables are read and checked when it is loaded, so
// nothing that works on its text can fail; the lift's workers share it read-only.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "a64/instruction.h"
#include "base/bytes.h"
#include "base/elf_records.h"
#include "image/elf.h"

namespace ks::lifter {

using a64::Address;

constexpr Address game_base = 0x7100000000;

struct DynamicSymbol : elf::Symbol {
    std::string text;      // the name, its bytes taken as Latin-1
    std::size_t index{0};  // in the symbol table
};

struct Image {
    Bytes bytes;               // the whole ELF file
    Address base = game_base;  // the guest address of image address 0, where the text begins
    std::int64_t text_size = 0;
    bool big = false;  // larger than 16 MiB, which tells the game from a test program

    std::vector<DynamicSymbol> symbols;
    std::vector<elf::Relocation> relocations;             // DT_RELA
    std::unordered_map<Address, std::size_t> jump_slots;  // DT_JMPREL: GOT slot -> symbol index

    // These two are empty after loading; the image's owner may fill them before the lift.
    std::unordered_map<Address, std::uint32_t> patched_words;  // replace the file's instructions
    std::set<Address> counter_sites;                           // the stores of frame counters

    // The file from image address 0 on.
    ByteView memory() const;

    Address text_end() const { return base + text_size; }

    Address address_of(const elf::Symbol& symbol) const {
        return a64::offset_by(base, static_cast<std::int64_t>(symbol.value));
    }

    // Whether an instruction starts there.
    bool in_text(Address address) const {
        return address >= base && address < text_end() && address % a64::instruction_size == 0;
    }

    // Both need an address that is in_text. The second ignores patched_words.
    a64::Instruction instruction_at(Address address) const;
    a64::Instruction stored_instruction_at(Address address) const;
};

// From an ELF file as nso2elf writes it.
Result<Image> load_image(Bytes file, Address base = game_base, const elf::Rules& rules = {});

// The symbol that the PLT stub at `entry` jumps to; null when no such stub is there.
const DynamicSymbol* stub_symbol(const Image& image, Address entry);

// Its name; empty when no such stub is there.
std::string_view stub_import(const Image& image, Address entry);

}  // namespace ks::lifter
