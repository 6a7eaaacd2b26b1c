#include "image/elf.h"

#include <algorithm>

namespace ks::elf {

Result<FileHeader> read_file_header(ByteView file) {
    const Result<FileHeader> header = file.read<FileHeader>(0);
    if (!header || header->magic != magic)
        return fail("not an ELF file");
    return header;
}

Result<std::vector<ProgramHeader>> read_program_headers(ByteView file) {
    const FileHeader header = KS_TRY(read_file_header(file));
    auto headers =
        file.read_array<ProgramHeader>(header.program_header_offset, header.program_header_count);
    if (!headers)
        return fail("program headers past the end of the file");
    return headers;
}

Result<DynamicTable> DynamicTable::read(ByteView bytes, std::uint64_t offset) {
    DynamicTable table;
    for (;;) {
        const auto entry = KS_TRY(about("DYNAMIC", bytes.read<DynamicEntry>(offset + table.size_)));
        table.size_ += sizeof entry;
        if (entry.tag == Tag::null)
            return table;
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

Result<Module> Module::parse(ByteView file) {
    const std::vector<ProgramHeader> headers = KS_TRY(read_program_headers(file));
    const auto dynamic = std::ranges::find(headers, SegmentType::dynamic, &ProgramHeader::type);
    if (dynamic == headers.end())
        return fail("ELF without DYNAMIC");

    Module module;
    module.dynamic_ = KS_TRY(DynamicTable::read(file, dynamic->offset));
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
    const auto records = image_.read_array<Symbol>(table, (strings - table) / sizeof(Symbol));
    if (strings < table || !records)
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

}  // namespace ks::elf
