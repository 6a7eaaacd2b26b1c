/*
 * Turns the bytes of an ELF file into a relocated image and an index of its defined symbols.
 * Loading runs in a fixed order: segments are copied to their places, the dynamic section is then
 * read from the copy, and its tables drive the relocation and the symbol list. Offsets from the
 * file are checked against the file or the image, and the first one that does not fit ends the
 * load with an error.
 */
#include "sdk_image/mapped_image.h"

#include <algorithm>

#include "core/trace.h"

namespace ks::sdk_image {
namespace {

using core::GuestAddress;

// The fields take 58 bytes, which alignment pads to 64, the size of a 64-bit ELF header. The three
// section fields left out at the end lie in that padding.
struct ElfHeader {
    std::uint8_t identity[16];
    std::uint16_t type, machine;
    std::uint32_t version;
    std::uint64_t entry, segments_offset, sections_offset;
    std::uint32_t flags;
    std::uint16_t header_size, segment_size, segment_count;
};

struct Segment {
    enum : std::uint32_t { load = 1, dynamic = 2 } type;
    std::uint32_t flags;
    std::uint64_t offset, address, physical_address, file_size, memory_size, alignment;
};

struct DynamicEntry {
    enum : std::uint64_t {
        end = 0,
        plt_relocations_size = 2,
        hash = 4,
        strings = 5,
        symbols = 6,
        relocations = 7,
        relocations_size = 8,
        plt_relocations = 23,
    } tag;
    std::uint64_t value;
};

// The start of a DT_HASH table. Its second word, the number of chains, equals the number of
// symbols, which the dynamic section does not state directly.
struct HashHeader {
    std::uint32_t buckets, symbol_count;
};

}  // namespace

struct MappedImage::Dynamic {
    std::uint64_t hash = 0, strings = 0, symbols = 0;
    core::ImageRange relocations, plt_relocations;
};

bool is_elf(ByteView file) {
    return file.size() >= sizeof(ElfHeader) && file.text().starts_with("\177ELF");
}

Result<MappedImage> MappedImage::load(ByteView file, platform::Mapping memory, std::uint64_t span) {
    MappedImage image(std::move(memory), span);
    const std::uint64_t dynamic = KS_TRY(image.copy_segments(file));
    KS_TRY(image.link(KS_TRY(image.read_dynamic(dynamic))));
    return image;
}

// Returns the image offset of the dynamic section.
Result<std::uint64_t> MappedImage::copy_segments(ByteView file) {
    const auto header = KS_TRY(file.read<ElfHeader>(0));
    const auto segments =
        KS_TRY(file.read_array<Segment>(header.segments_offset, header.segment_count));
    // Stays an error unless a dynamic segment replaces it.
    Result<std::uint64_t> dynamic = fail("sdk.elf has no dynamic section");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (segment.type == Segment::dynamic)
            dynamic = segment.address;
        if (segment.type != Segment::load)
            continue;
        const Result<ByteView> stored = file.slice(segment.offset, segment.file_size);
        // The larger size is checked because the copy below writes file_size bytes: a segment with
        // 0x100 bytes in memory and 0x200 in the file must have room for 0x200. Where memory_size
        // is the larger, the rest is not written and keeps what the mapping held.
        if (!stored ||
            !bytes().holds(segment.address, std::max(segment.memory_size, segment.file_size)))
            return fail("segment {} of sdk.elf does not fit", i);
        std::ranges::copy(*stored, bytes_.begin() + segment.address);
    }
    return dynamic;
}

Result<MappedImage::Dynamic> MappedImage::read_dynamic(std::uint64_t offset) const {
    // Tags without a case are passed over. A table that lacks its end tag stops with an error once
    // a read leaves the image.
    for (Dynamic dynamic;; offset += sizeof(DynamicEntry)) {
        const auto [tag, value] = KS_TRY(bytes().read<DynamicEntry>(offset));
        switch (tag) {
        case DynamicEntry::end: return dynamic;
        case DynamicEntry::hash: dynamic.hash = value; break;
        case DynamicEntry::strings: dynamic.strings = value; break;
        case DynamicEntry::symbols: dynamic.symbols = value; break;
        case DynamicEntry::relocations: dynamic.relocations.offset = value; break;
        case DynamicEntry::relocations_size: dynamic.relocations.size = value; break;
        case DynamicEntry::plt_relocations: dynamic.plt_relocations.offset = value; break;
        case DynamicEntry::plt_relocations_size: dynamic.plt_relocations.size = value; break;
        }
    }
}

Result<> MappedImage::link(const Dynamic& dynamic) {
    const std::uint32_t count =
        bytes().read<HashHeader>(dynamic.hash).value_or(HashHeader{}).symbol_count;
    // An absent tag leaves the offset at 0, where the read above may have found any bytes, so the
    // offset is tested as well as the count.
    if (dynamic.hash == 0 || count == 0)
        return fail("sdk.elf: no DT_HASH");
    const auto symbols = KS_TRY(bytes().read_array<core::ElfSymbol>(dynamic.symbols, count));
    const GuestAddress base = memory_.address();

    std::uint64_t symbolic = 0, undefined = 0;
    // Called for relocations that name a symbol. An undefined symbol is counted and gives no
    // address, without failing the load; an index outside the table does fail it.
    const auto resolve = [&](std::uint32_t index) -> Result<std::optional<GuestAddress>> {
        if (index >= symbols.size())
            return fail("relocation against symbol {}, which sdk.elf does not have", index);
        if (!symbols[index].is_defined()) {
            ++undefined;
            return std::nullopt;
        }
        ++symbolic;
        return base + symbols[index].value;
    };
    const core::RelocationCounts counts =
        KS_TRY(core::relocate(bytes_, {dynamic.relocations, dynamic.plt_relocations}, resolve));
    if (counts.unhandled != 0)
        return fail("unknown relocation type {:x}", counts.first_unhandled_type);

    for (const core::ElfSymbol& symbol : symbols) {
        // The names are views into the image's own string table, so they are good only while the
        // image stays mapped.
        if (symbol.is_defined())
            defined_.push_back(
                {KS_TRY(bytes().c_string(dynamic.strings + symbol.name)), base + symbol.value});
    }
    core::trace_printf(
        "sdklift: SDK image mapped at %llx (%lu relative, %lu symbolic, %lu undefined "
        "relocations)\n",
        base, counts.relative, symbolic, undefined);
    return {};
}

GuestAddress MappedImage::symbol(std::string_view name) const {
    const auto found = std::ranges::find(defined_, name, &Symbol::name);
    return found == defined_.end() ? 0 : found->address;
}

MappedImage::Nearest MappedImage::symbol_at_or_below(GuestAddress address) const {
    const Symbol* best = nullptr;
    // With symbols at 0x1000 and 0x1400, address 0x1410 gives the second and distance 0x10. Of
    // several symbols at one address the first in the table is kept; below all of them the result
    // is "?" and 0.
    for (const Symbol& symbol : defined_) {
        if (symbol.address <= address && (!best || symbol.address > best->address))
            best = &symbol;
    }
    return best ? Nearest{best->name, address - best->address} : Nearest{};
}

}  // namespace ks::sdk_image
