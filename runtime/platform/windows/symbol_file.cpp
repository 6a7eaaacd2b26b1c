// A program or library file in the PE format: its COFF symbol table, which mingw-w64's linkers keep
// unless told to strip it, or else its export table.
#include "platform/symbol_file.h"

#include <optional>
#include <string>

#include "base/bytes.h"

namespace ks::platform {
namespace {

constexpr std::uint32_t pe_signature = 0x00004550;  // "PE\0\0"
constexpr std::size_t coff_header_size = 20;
constexpr std::size_t section_header_size = 40;
constexpr std::size_t symbol_size = 18;
constexpr std::uint16_t function_type = 0x20;
constexpr std::size_t export_directory = 0;  // the first of the data directories

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t file_offset;
    std::uint32_t file_size;
};

// The file member is a view, so the bytes it was made from must outlive the Image.
struct Image {
    ByteView file;
    std::uint32_t symbol_table;
    std::uint32_t symbol_count;
    std::vector<Section> sections;
    std::uint32_t exports_rva = 0;
    std::uint32_t exports_size = 0;
};

// A read past the end of the file ends it with a failure, which read_symbol_file turns into an
// empty list.
Result<Image> read_image(ByteView file) {
    const std::uint32_t pe = KS_TRY(file.read<std::uint32_t>(0x3C));
    if (KS_TRY(file.read<std::uint32_t>(pe)) != pe_signature)
        return fail("not a PE file");
    const std::uint64_t coff = pe + 4;
    Image image{.file = file,
                .symbol_table = KS_TRY(file.read<std::uint32_t>(coff + 8)),
                .symbol_count = KS_TRY(file.read<std::uint32_t>(coff + 12))};
    const std::uint16_t section_count = KS_TRY(file.read<std::uint16_t>(coff + 2));
    const std::uint16_t optional_size = KS_TRY(file.read<std::uint16_t>(coff + 16));
    const std::uint64_t optional = coff + coff_header_size;
    // The 64-bit optional header has its data directories from byte 112.
    constexpr std::uint64_t directories_at = 112;
    if (optional_size >= directories_at + 8 * (export_directory + 1)) {
        image.exports_rva = KS_TRY(file.read<std::uint32_t>(optional + directories_at));
        image.exports_size = KS_TRY(file.read<std::uint32_t>(optional + directories_at + 4));
    }
    const std::uint64_t sections = optional + optional_size;
    for (unsigned i = 0; i < section_count; ++i) {
        const std::uint64_t at = sections + i * section_header_size;
        // A section header has the virtual size at 8 before the address at 12, and the file size
        // at 16 before the offset at 20; each pair is swapped to fit Section.
        image.sections.push_back(
            {KS_TRY(file.read<std::uint32_t>(at + 12)), KS_TRY(file.read<std::uint32_t>(at + 8)),
             KS_TRY(file.read<std::uint32_t>(at + 20)), KS_TRY(file.read<std::uint32_t>(at + 16))});
    }
    return image;
}

// Where the bytes at a virtual address lie in the file.
std::optional<std::uint64_t> file_offset_of(const Image& image, std::uint32_t rva) {
    // The subtraction is unsigned, so one comparison tests both ends: for a section at 0x1000 with
    // 0x200 bytes in the file, 0x11FF gives 0x1FF and fits, while 0x0FFF wraps to 0xFFFFFFFF and
    // does not.
    for (const Section& section : image.sections)
        if (rva - section.virtual_address < section.file_size)
            return std::uint64_t{section.file_offset} + (rva - section.virtual_address);
    return std::nullopt;
}

// Up to a zero byte or the end.
std::string text_at(ByteView file, std::uint64_t offset) {
    std::string text;
    for (std::uint64_t at = offset; at < file.size() && file[at] != 0; ++at)
        text += static_cast<char>(file[at]);
    return text;
}

std::vector<FileSymbol> coff_symbols(const Image& image) {
    std::vector<FileSymbol> symbols;
    // The string table follows the last record: 10 symbols from byte 1000 put it at 1180. Widening
    // before the product keeps a large count from overflowing 32 bits.
    const std::uint64_t strings =
        image.symbol_table + std::uint64_t{image.symbol_count} * symbol_size;
    for (std::uint32_t i = 0; i < image.symbol_count; ++i) {
        const std::uint64_t at = image.symbol_table + std::uint64_t{i} * symbol_size;
        // A count that runs past the end of the file stops here and keeps the symbols found so
        // far.
        const Result<ByteView> record = image.file.slice(at, symbol_size);
        if (!record)
            break;
        const auto value = record->read<std::uint32_t>(8).value();
        const auto section = record->read<std::int16_t>(12).value();
        const auto type = record->read<std::uint16_t>(14).value();
        const auto aux_count = (*record)[17];
        // Auxiliary records follow their symbol in another layout, so they are skipped before any
        // continue; with two of them, i moves on by three in all.
        i += aux_count;
        // Section numbers count from 1; 0 and the negative ones belong to symbols that lie in no
        // section.
        if (type != function_type || section <= 0 ||
            static_cast<std::size_t>(section) > image.sections.size())
            continue;
        std::string name;
        // Four zero bytes mean that the next four are an offset into the string table. Otherwise
        // the name sits in the first eight bytes, with no zero after it if it fills them, so it is
        // cut before the value field.
        if (record->read<std::uint32_t>(0).value() == 0)
            name = text_at(image.file, strings + record->read<std::uint32_t>(4).value());
        else
            name = text_at(*record, 0).substr(0, 8);
        // A value of 0x30 in a section at 0x1000 becomes 0x1030, counted from the image base.
        symbols.push_back(
            {image.sections[section - 1].virtual_address + value, 0, std::move(name)});
    }
    return symbols;
}

// Goes from name to address through three tables: if entry 3 of the ordinals is 7, name 3 belongs
// to entry 7 of the functions.
std::vector<FileSymbol> exported_symbols(const Image& image) {
    std::vector<FileSymbol> symbols;
    const auto directory = file_offset_of(image, image.exports_rva);
    if (image.exports_size == 0 || !directory)
        return symbols;
    const ByteView file = image.file;
    const auto read_at_rva = [&](std::uint32_t rva,
                                 std::uint64_t index) -> std::optional<std::uint32_t> {
        const auto offset = file_offset_of(image, rva);
        if (!offset)
            return std::nullopt;
        const Result<std::uint32_t> value = file.read<std::uint32_t>(*offset + index * 4);
        return value ? std::optional(*value) : std::nullopt;
    };
    // A directory cut off by the end of the file reads as zeros, and no names means an empty list.
    const std::uint32_t name_count = file.read<std::uint32_t>(*directory + 24).value_or(0);
    const std::uint32_t functions = file.read<std::uint32_t>(*directory + 28).value_or(0);
    const std::uint32_t names = file.read<std::uint32_t>(*directory + 32).value_or(0);
    const std::uint32_t ordinals = file.read<std::uint32_t>(*directory + 36).value_or(0);
    for (std::uint32_t i = 0; i < name_count; ++i) {
        // An unreadable name table ends the loop, while a bad ordinal, address or name costs only
        // its own entry.
        const auto name_rva = read_at_rva(names, i);
        const auto ordinal_at = file_offset_of(image, ordinals);
        if (!name_rva || !ordinal_at)
            break;
        // Ordinals are 16 bits wide, so read_at_rva, which steps by four bytes, cannot read them.
        const Result<std::uint16_t> ordinal = file.read<std::uint16_t>(*ordinal_at + 2 * i);
        const auto function = ordinal ? read_at_rva(functions, *ordinal) : std::nullopt;
        const auto name_at = file_offset_of(image, *name_rva);
        // An address inside the export table forwards the name to another library.
        if (!function || !name_at || *function - image.exports_rva < image.exports_size)
            continue;
        symbols.push_back({*function, 0, text_at(file, *name_at)});
    }
    return symbols;
}

}  // namespace

std::vector<FileSymbol> read_symbol_file(const Path& path) {
    const Result<Bytes> file = read_file(path);
    if (!file)
        return {};
    const Result<Image> image = read_image(*file);
    if (!image)
        return {};
    // The export table is also used when a COFF table is there but yields no function.
    std::vector<FileSymbol> symbols = coff_symbols(*image);
    return symbols.empty() ? exported_symbols(*image) : symbols;
}

}  // namespace ks::platform
