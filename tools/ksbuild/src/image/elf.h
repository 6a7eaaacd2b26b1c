// The checked reader of ELF files. Nothing here trusts an offset or a count of the file.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/elf_records.h"
#include "base/result.h"

namespace ks::elf {

// Only the magic and the length are checked.
Result<FileHeader> read_file_header(ByteView file);

enum class Pick : std::uint8_t { first, last };

// What a reader makes of a file that says a thing twice, or lays out its tables in a way of its
// own. The build tool's readers have each settled this for themselves, and not all alike.
struct Rules {
    // Of several PT_DYNAMIC headers, the one that locates DYNAMIC.
    Pick dynamic_header = Pick::first;
    // Of a tag that DYNAMIC holds more than once, the value that counts.
    Pick repeated_tag = Pick::first;
    // Program headers lie e_phentsize apart rather than 56 bytes.
    bool declared_stride = false;
    // The hash table's nchain counts the dynamic symbols.
    bool hashed_symbols = false;
};

Result<std::vector<ProgramHeader>> read_program_headers(ByteView file, const Rules& rules = {});

// The entries of DYNAMIC.
class DynamicTable {
public:
    // Reads the entries from `offset` up to the one that ends them.
    static Result<DynamicTable> read(ByteView bytes, std::uint64_t offset,
                                     Pick repeated_tag = Pick::first);

    std::optional<std::uint64_t> find(Tag tag) const;
    Result<std::uint64_t> value(Tag tag) const;

    // In bytes, the ending entry included.
    std::uint64_t size() const { return size_; }

private:
    std::map<Tag, std::uint64_t> values_;
    std::uint64_t size_ = 0;
};

// The start of DT_HASH's table; its chains have one entry for each dynamic symbol.
struct HashHeader {
    std::uint32_t bucket_count, chain_count;
};

struct NamedSymbol : Symbol {
    std::string_view text;
};

// An executable as nso2elf lays it out, read by image address. It views the file's bytes, which
// must outlive it.
class Module {
public:
    static Result<Module> parse(ByteView file, const Rules& rules = {});

    // The file from image address 0 on.
    ByteView image() const { return image_; }

    // Text, read-only data and data; there is at least one.
    const std::vector<ProgramHeader>& loads() const { return loads_; }

    const DynamicTable& dynamic() const { return dynamic_; }

    // The dynamic symbols: as many as the hash table counts when the rules say so, else all that
    // fit below their string table.
    Result<std::vector<NamedSymbol>> symbols() const;

    // The tables of DT_RELA and DT_JMPREL; a table that the module lacks is empty.
    Result<std::vector<Relocation>> data_relocations() const;
    Result<std::vector<Relocation>> jump_slots() const;

private:
    Result<std::vector<Relocation>> relocations(Tag table, Tag size) const;

    ByteView image_;
    std::vector<ProgramHeader> loads_;
    DynamicTable dynamic_;
    bool hashed_symbols_ = false;
};

struct Section {
    ByteView contents;  // empty when it has none, or they do not lie wholly in the file
    std::uint64_t flags;
    SectionType type;
    std::uint32_t link;
};

// One record for each whole header of `table`, the file's section-header table.
std::vector<Section> collect_sections(ByteView file, ByteView table);

// The dynamic symbols as the section headers find them: all of `.dynsym`, named in `.dynstr`.
// Of two sections with one name the later counts.
Result<std::vector<NamedSymbol>> section_symbols(ByteView file);

}  // namespace ks::elf
