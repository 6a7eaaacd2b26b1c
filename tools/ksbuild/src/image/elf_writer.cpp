#include "image/elf_writer.h"

#include <algorithm>

#include "base/elf_records.h"

namespace ks::elf {
namespace {

constexpr std::uint8_t class_64_bit = 2, little_endian = 1, current_version = 1;
constexpr std::uint16_t type_shared_object = 3, machine_aarch64 = 183;
constexpr std::uint64_t page_size = 0x1000;
constexpr std::uint32_t dynstr_index = 4;

ProgramHeader segment(SegmentType type, std::uint32_t flags, Range range, std::uint64_t alignment) {
    return {
        .type = type,
        .flags = flags,
        .offset = range.begin + image_file_offset,
        .address = range.begin,
        .physical_address = range.begin,
        .file_size = range.size(),
        .memory_size = range.size(),
        .alignment = alignment,
    };
}

std::array<ProgramHeader, 4> program_headers(const Layout& layout) {
    ProgramHeader data =
        segment(SegmentType::load, segment_read | segment_write, layout.data, page_size);
    data.memory_size =
        std::max(layout.bss.end, layout.data.end + layout.zero_fill) - layout.data.begin;
    return {
        segment(SegmentType::load, segment_read | segment_execute, layout.text, page_size),
        segment(SegmentType::load, segment_read, layout.rodata, page_size),
        data,
        segment(SegmentType::dynamic, segment_read | segment_write, layout.dynamic, 8),
    };
}

struct SectionTable {
    std::vector<SectionHeader> headers{SectionHeader{}};
    std::string names{'\0'};

    SectionHeader& add(std::string_view name, SectionType type, std::uint64_t flags, Range range,
                       std::uint64_t alignment) {
        headers.push_back({
            .name = static_cast<std::uint32_t>(names.size()),
            .type = type,
            .flags = flags,
            .address = range.begin,
            .offset = range.begin + image_file_offset,
            .size = range.size(),
            .alignment = alignment,
        });
        names.append(name) += '\0';
        return headers.back();
    }
};

SectionTable section_table(const Layout& layout, std::uint64_t image_size) {
    using enum SectionType;
    constexpr std::uint64_t constant = section_alloc, writable = section_alloc | section_write;
    SectionTable table;

    table.add(".text", progbits, section_alloc | section_execute, layout.text, 16);
    table.add(".rodata", progbits, constant, {layout.rodata.begin, layout.symbols.begin}, 16);
    SectionHeader& symbols = table.add(".dynsym", dynsym, constant, layout.symbols, 8);
    symbols.link = dynstr_index;
    symbols.info = 1;  // the first symbol that is not local
    symbols.entry_size = sizeof(Symbol);
    table.add(".dynstr", strtab, constant, layout.strings, 1);
    table.add(".rodata.1", progbits, constant, {layout.strings.end, layout.rodata.end}, 1);

    table.add(".data", progbits, writable, {layout.data.begin, layout.dynamic.begin}, 16);
    SectionHeader& entries = table.add(".dynamic", dynamic, writable, layout.dynamic, 8);
    entries.link = dynstr_index;
    entries.entry_size = sizeof(DynamicEntry);
    table.add(".data.1", progbits, writable, {layout.dynamic.end, layout.data.end}, 1);
    table.add(".bss", nobits, writable, layout.bss, 16).offset =
        layout.data.end + image_file_offset;

    SectionHeader& names = table.add(".shstrtab", strtab, 0, {}, 1);
    names.offset = image_size + image_file_offset;
    names.size = table.names.size();
    return table;
}

}  // namespace

Bytes write_shared_object(ByteView image, const Layout& layout) {
    const auto segments = program_headers(layout);
    const SectionTable sections = section_table(layout, image.size());
    const auto section_count = static_cast<std::uint16_t>(sections.headers.size());
    const FileHeader header{
        .magic = magic,
        .word_class = class_64_bit,
        .byte_order = little_endian,
        .ident_version = current_version,
        .type = type_shared_object,
        .machine = machine_aarch64,
        .version = current_version,
        .program_header_offset = sizeof(FileHeader),
        .section_header_offset =
            align_up(image_file_offset + image.size() + sections.names.size(), 8),
        .header_size = sizeof(FileHeader),
        .program_header_size = sizeof(ProgramHeader),
        .program_header_count = segments.size(),
        .section_header_size = sizeof(SectionHeader),
        .section_header_count = section_count,
        .section_names_index = static_cast<std::uint16_t>(section_count - 1),
    };

    Bytes file;
    file.reserve(header.section_header_offset + section_count * sizeof(SectionHeader));
    append_record(file, header);
    append_record(file, segments);
    file.resize(image_file_offset);
    append(file, image);
    append(file, bytes_of(sections.names));
    file.resize(header.section_header_offset);
    for (const SectionHeader& section : sections.headers)
        append_record(file, section);
    return file;
}

}  // namespace ks::elf
