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

Result<std::vector<ProgramHeader>> read_program_headers(ByteView file);

// The entries of DYNAMIC; of a repeated tag the first counts.
class DynamicTable {
public:
    // Reads the entries from `offset` up to the one that ends them.
    static Result<DynamicTable> read(ByteView bytes, std::uint64_t offset);

    std::optional<std::uint64_t> find(Tag tag) const;
    Result<std::uint64_t> value(Tag tag) const;

    // In bytes, the ending entry included.
    std::uint64_t size() const { return size_; }

private:
    std::map<Tag, std::uint64_t> values_;
    std::uint64_t size_ = 0;
};

struct NamedSymbol : Symbol {
    std::string_view text;
};

// An executable as nso2elf lays it out, read by image address. It views the file's bytes, which
// must outlive it.
class Module {
public:
    static Result<Module> parse(ByteView file);

    // The file from image address 0 on.
    ByteView image() const { return image_; }

    // Text, read-only data and data; there is at least one.
    const std::vector<ProgramHeader>& loads() const { return loads_; }

    const DynamicTable& dynamic() const { return dynamic_; }

    // The dynamic symbols, which fill the space up to their string table.
    Result<std::vector<NamedSymbol>> symbols() const;

    // The tables of DT_RELA and DT_JMPREL; a table that the module lacks is empty.
    Result<std::vector<Relocation>> data_relocations() const;
    Result<std::vector<Relocation>> jump_slots() const;

private:
    Result<std::vector<Relocation>> relocations(Tag table, Tag size) const;

    ByteView image_;
    std::vector<ProgramHeader> loads_;
    DynamicTable dynamic_;
};

struct Section {
    ByteView contents;  // empty when it has none, or they do not lie wholly in the file
    std::uint64_t flags;
    SectionType type;
    std::uint32_t link;
};

// One record for each whole header of `table`, the file's section-header table.
std::vector<Section> collect_sections(ByteView file, ByteView table);

}  // namespace ks::elf
