#include "image/nso.h"

#include <algorithm>

#include "base/hash.h"
#include "base/lz4.h"
#include "base/text.h"
#include "image/elf.h"
#include "image/elf_writer.h"
#include "image/nso_format.h"

namespace ks::nso {
namespace {

using Segments = std::array<Bytes, segment_count>;

// Segments follow each other page by page. The bound keeps a damaged address from sizing the image.
constexpr std::uint64_t most_padding = 16 << 20;

Result<Bytes> read_segment(ByteView file, const Header& header, int index) {
    const Header::Segment& segment = header.segments[index];
    const Result<ByteView> stored = file.slice(segment.file_offset, header.stored_sizes[index]);
    if (!stored)
        return fail("NSO segment past the end of the file");

    Result<Bytes> bytes = bits(header.compressed, index, 1)
                              ? lz4_decode_up_to(*stored, segment.size)
                              : Bytes(stored->begin(), stored->end());
    if (!bytes)
        return fail("segment {}: LZ4: {}", index, bytes.error());
    if (bytes->size() != segment.size)
        return fail("segment {}: {} bytes, the header says {}", index, bytes->size(), segment.size);
    return bytes;
}

Result<Bytes> build_image(const Header& header, const Segments& segments) {
    const std::uint64_t size = header.segments[data].end();
    if (size >
        segments[text].size() + segments[rodata].size() + segments[data].size() + most_padding)
        return fail("the NSO segments lie too far apart");

    Bytes image(size);
    for (int index = 0; index < segment_count; ++index) {
        if (header.segments[index].end() > size)
            return fail("segment {} does not fit in the image", index);
        std::ranges::copy(segments[index], image.begin() + header.segments[index].address);
    }
    return image;
}

elf::Range range_of(const Header::Segment& segment) { return {segment.address, segment.end()}; }

// Fills in what the module header and DYNAMIC say; returns the number of dynamic symbols.
Result<std::uint64_t> read_module(ByteView image, elf::Layout& layout) {
    const auto at = image.read<std::uint32_t>(elf::ModuleHeader::pointer_address);
    const auto module = image.read<elf::ModuleHeader>(at.value_or(image.size()));
    if (!module || module->magic != elf::ModuleHeader::expected_magic)
        return fail("no MOD0 header");
    const auto address_of = [&](std::int64_t offset) -> std::uint64_t { return *at + offset; };
    layout.bss = {address_of(module->bss_start), address_of(module->bss_end)};

    const std::uint64_t dynamic_address = address_of(module->dynamic);
    const auto dynamic = KS_TRY(elf::DynamicTable::read(image, dynamic_address));
    layout.dynamic = {dynamic_address, dynamic_address + dynamic.size()};

    const std::uint64_t symbols = KS_TRY(dynamic.value(elf::Tag::symtab));
    const std::uint64_t strings = KS_TRY(dynamic.value(elf::Tag::strtab));
    layout.strings = {strings, strings + KS_TRY(dynamic.value(elf::Tag::strsz))};

    std::uint64_t count = (strings - symbols) / sizeof(elf::Symbol);
    if (const auto hash_table = dynamic.find(elf::Tag::hash)) {
        count = KS_TRY(about("hash table", image.read<elf::HashHeader>(*hash_table))).chain_count;
    }
    layout.symbols = {symbols, symbols + count * sizeof(elf::Symbol)};
    return count;
}

Result<> check_order(const elf::Layout& layout) {
    if (!elf::Range{layout.rodata.begin, layout.strings.begin}.contains(layout.symbols))
        return fail("dynsym / dynstr not in the order nso2elf expects");
    if (!layout.rodata.contains(layout.strings))
        return fail("dynstr lies outside the rodata segment");
    if (!layout.data.contains(layout.dynamic))
        return fail("DYNAMIC lies outside the data segment");
    if (static_cast<std::int64_t>(layout.bss.begin) < 0 ||
        static_cast<std::int64_t>(layout.bss.size()) < 0)
        return fail("the MOD0 header's bss is not a range of the image");
    return {};
}

}  // namespace

Result<Converted> nso2elf(ByteView file) {
    const Header header = KS_TRY(read_header(file));
    Converted result;

    Segments segments;
    for (int index = 0; index < segment_count; ++index) {
        segments[index] = KS_TRY(read_segment(file, header, index));
        const bool sound = std::ranges::equal(sha256(segments[index]), header.digests[index]);
        result.hashes_ok &= sound;
        result.log.push_back(fmt::format("seg {} vaddr {:x} size {:x} sha256 {}", index,
                                         header.segments[index].address, segments[index].size(),
                                         sound ? "OK" : "MISMATCH"));
    }
    result.log.push_back("build id " + hex({header.build_id.data(), reported_build_id_size}));

    const Bytes image = KS_TRY(build_image(header, segments));
    elf::Layout layout{
        .text = range_of(header.segments[text]),
        .rodata = range_of(header.segments[rodata]),
        .data = range_of(header.segments[data]),
        .zero_fill = header.segments[data].bss_size,
    };
    const std::uint64_t symbol_count = KS_TRY(read_module(image, layout));
    result.log.push_back(fmt::format("dynamic {:x} dynsym {:x} ({} syms) dynstr {:x}",
                                     layout.dynamic.begin, layout.symbols.begin, symbol_count,
                                     layout.strings.begin));
    KS_TRY(check_order(layout));
    result.elf = elf::write_shared_object(image, layout);
    return result;
}

Result<std::string> read_build_id(const Path& path) {
    Bytes start(sizeof(Header));
    start.resize(KS_TRY(KS_TRY(File::open(path)).read(start)));
    return hex(KS_TRY(read_header(start)).build_id);
}

}  // namespace ks::nso
