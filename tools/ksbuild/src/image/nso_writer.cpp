#include "image/nso_writer.h"

#include <lz4.h>

#include <algorithm>

#include "base/hash.h"
#include "image/elf.h"
#include "image/nso_format.h"

namespace ks::fake {
namespace {

struct Load {
    Bytes bytes;
    std::uint32_t address, memory_size;
};

Result<std::vector<Load>> read_loads(ByteView file) {
    std::vector<Load> loads;
    for (const elf::ProgramHeader& header : KS_TRY(elf::read_program_headers(file))) {
        if (header.type != elf::SegmentType::load)
            continue;
        if (!file.holds(header.offset, header.file_size))
            return fail("a segment past the end of the file");
        // One too many is enough to refuse the file.
        if (loads.size() <= nso::segment_count) {
            loads.push_back({KS_TRY(file.read_array<std::uint8_t>(header.offset, header.file_size)),
                             static_cast<std::uint32_t>(header.address),
                             static_cast<std::uint32_t>(header.memory_size)});
        }
    }
    if (loads.size() != nso::segment_count || loads[nso::text].address != 0)
        return fail("expected text, rodata, data");
    return loads;
}

Result<Bytes> compress(ByteView bytes) {
    if (bytes.size() > LZ4_MAX_INPUT_SIZE)
        return fail("a segment is too large for LZ4");
    const int size = static_cast<int>(bytes.size());
    Bytes block(LZ4_compressBound(size));
    block.resize(LZ4_compress_default(bytes.text().data(), reinterpret_cast<char*>(block.data()),
                                      size, static_cast<int>(block.size())));
    return block;
}

}  // namespace

Result<Bytes> elf_to_nso(ByteView elf_file) {
    std::vector<Load> loads = KS_TRY(read_loads(elf_file));
    Bytes& text = loads[nso::text].bytes;
    text.resize(align_up(text.size(), sizeof(std::uint32_t)));

    nso::Header header{.magic = nso::magic, .compressed = (1 << nso::segment_count) - 1};
    Bytes file(sizeof header);
    Hasher build_id;
    for (int index = 0; index < nso::segment_count; ++index) {
        const Bytes& bytes = loads[index].bytes;
        const Bytes block = KS_TRY(compress(bytes));
        header.segments[index] = {
            .file_offset = static_cast<std::uint32_t>(file.size()),
            .address = loads[index].address,
            .size = static_cast<std::uint32_t>(bytes.size()),
        };
        header.stored_sizes[index] = block.size();
        std::ranges::copy(sha256(bytes), header.digests[index].begin());
        build_id.update(bytes);
        append(file, block);
    }
    nso::Header::Segment& data = header.segments[nso::data];
    data.bss_size = loads[nso::data].memory_size - data.size;
    const Bytes digest = KS_TRY(build_id.finish());
    std::copy_n(digest.begin(), nso::reported_build_id_size, header.build_id.begin());
    store(file.data(), header);
    return file;
}

}  // namespace ks::fake
