#include "image/elf.h"

#include <algorithm>

namespace ks::elf {
namespace {

struct ByteRange {
    std::uint64_t offset, size;
};

}  // namespace

Result<FileHeader> read_file_header(ByteView file) {
    const Result<FileHeader> header = file.read<FileHeader>(0);
    if (!header || header->magic != magic)
        return fail("not an ELF file");
    return header;
}

Result<std::vector<ProgramHeader>> read_program_headers(ByteView file, const Rules& rules) {
    const FileHeader header = KS_TRY(read_file_header(file));
    const std::uint64_t stride =
        rules.declared_stride ? header.program_header_size : sizeof(ProgramHeader);
    std::vector<ProgramHeader> headers;
    for (std::uint64_t i = 0; i < header.program_header_count; ++i) {
        const std::uint64_t offset = header.program_header_offset + i * stride;
        const auto entry = file.read<ProgramHeader>(offset);
        if (!entry || offset < header.program_header_offset)
            return fail("program headers past the end of the file");
        headers.push_back(*entry);
    }
    return headers;
}

Result<DynamicTable> DynamicTable::read(ByteView bytes, std::uint64_t offset, Pick repeated_tag) {
    DynamicTable table;
    for (;;) {
        const auto entry = KS_TRY(about("DYNAMIC", bytes.read<DynamicEntry>(offset + table.size_)));
        table.size_ += sizeof entry;
        if (entry.tag == Tag::null)
            return table;
        if (repeated_tag == Pick::last)
            table.values_.insert_or_assign(entry.tag, entry.value);
        else
            table.values_.emplace(entry.tag, entry.value);
    }
}

std::optional<std::uint64_t> DynamicTable::find(Tag tag) const {
    const auto found = values_.find(tag);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

Result<std::uint64_t> DynamicTable::value(Tag tag) const {
    if (const auto found = find(tag))
        return *found;
    return fail("DYNAMIC has no tag {}", std::to_underlying(tag));
}

Result<Module> Module::parse(ByteView file, const Rules& rules) {
    const std::vector<ProgramHeader> headers = KS_TRY(read_program_headers(file, rules));
    const ProgramHeader* dynamic = nullptr;
    for (const ProgramHeader& header : headers) {
        if (header.type == SegmentType::dynamic && (!dynamic || rules.dynamic_header == Pick::last))
            dynamic = &header;
    }
    if (!dynamic)
        return fail("ELF without DYNAMIC");

    Module module;
    module.dynamic_ = KS_TRY(DynamicTable::read(file, dynamic->offset, rules.repeated_tag));
    module.hashed_symbols_ = rules.hashed_symbols;
    module.image_ = file.subspan(std::min<std::size_t>(image_file_offset, file.size()));
    for (const ProgramHeader& header : headers) {
        if (header.type != SegmentType::load)
            continue;
        if (!module.image_.holds(header.address, header.file_size))
            return fail("a segment past the end of the file");
        module.loads_.push_back(header);
    }
    if (module.loads_.empty())
        return fail("ELF without a loadable segment");
    return module;
}

Result<std::vector<NamedSymbol>> Module::symbols() const {
    const std::uint64_t table = KS_TRY(dynamic_.value(Tag::symtab));
    const std::uint64_t strings = KS_TRY(dynamic_.value(Tag::strtab));
    std::uint64_t count = (strings - table) / sizeof(Symbol);
    if (hashed_symbols_) {
        const std::uint64_t hash = KS_TRY(dynamic_.value(Tag::hash));
        count = KS_TRY(about("hash table", image_.read<HashHeader>(hash))).chain_count;
    } else if (strings < table) {
        return fail("the dynamic symbols lie above their names");
    }
    const auto records = image_.read_array<Symbol>(table, count);
    if (!records)
        return fail("the dynamic symbols lie outside the file");

    std::vector<NamedSymbol> symbols;
    symbols.reserve(records->size());
    for (const Symbol& symbol : *records) {
        const auto name = KS_TRY(about("symbol name", image_.c_string(strings + symbol.name)));
        symbols.push_back({symbol, name});
    }
    return symbols;
}

Result<std::vector<Relocation>> Module::data_relocations() const {
    return relocations(Tag::rela, Tag::relasz);
}

Result<std::vector<Relocation>> Module::jump_slots() const {
    return relocations(Tag::jmprel, Tag::pltrelsz);
}

Result<std::vector<Relocation>> Module::relocations(Tag table, Tag size) const {
    const std::optional<std::uint64_t> address = dynamic_.find(table);
    const std::uint64_t count = address ? dynamic_.find(size).value_or(0) / sizeof(Relocation) : 0;
    return about("relocations", image_.read_array<Relocation>(address.value_or(0), count));
}

std::vector<Section> collect_sections(ByteView file, ByteView table) {
    std::vector<Section> sections;
    for (std::size_t at = 0; table.holds(at, sizeof(SectionHeader)); at += sizeof(SectionHeader)) {
        const auto header = load<SectionHeader>(table.data() + at);
        const bool stored = header.type != SectionType::nobits;
        sections.push_back({
            .contents = file.slice(header.offset, stored ? header.size : 0).value_or(ByteView()),
            .flags = header.flags,
            .type = header.type,
            .link = header.link,
        });
    }
    return sections;
}

Result<std::vector<NamedSymbol>> section_symbols(ByteView file) {
    const FileHeader header = KS_TRY(read_file_header(file));
    const auto headers = KS_TRY(about(
        "section headers",
        file.read_array<SectionHeader>(header.section_header_offset, header.section_header_count)));
    if (header.section_names_index >= headers.size())
        return fail("no section names");
    const std::uint64_t names = headers[header.section_names_index].offset;
    std::map<std::string_view, ByteRange, std::less<>> sections;
    for (const SectionHeader& section : headers) {
        const auto name = KS_TRY(about("section name", file.c_string(names + section.name)));
        sections.insert_or_assign(name, ByteRange{section.offset, section.size});
    }

    const auto find = [&](std::string_view name) -> Result<ByteRange> {
        const auto found = sections.find(name);
        if (found == sections.end())
            return fail("no section {}", name);
        return found->second;
    };
    const ByteRange table = KS_TRY(find(".dynsym"));
    const ByteRange strings = KS_TRY(find(".dynstr"));
    const auto records = KS_TRY(
        about(".dynsym", file.read_array<Symbol>(table.offset, table.size / sizeof(Symbol))));
    std::vector<NamedSymbol> symbols;
    symbols.reserve(records.size());
    for (const Symbol& symbol : records) {
        const auto name = KS_TRY(about("symbol name", file.c_string(strings.offset + symbol.name)));
        symbols.push_back({symbol, name});
    }
    return symbols;
}

}  // namespace ks::elf
