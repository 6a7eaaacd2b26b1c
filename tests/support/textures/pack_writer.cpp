/*
 * Builds a texture pack in memory and writes it as two files: 0.pack, with the texture data end to
 * end, and an index. The index holds a header, the name of the one pack file and then an entry for
 * each texture, in order of key hash. A failed write throws through must.
 */
#include "tests/support/textures/pack_writer.h"

#include <lz4.h>

#include <algorithm>

#include "tests/support/support.h"

namespace ks::test {
namespace {

// Compression has to save at least one byte, so a stored size equal to the full size means raw
// data. Empty input stays empty, since LZ4 would make a byte of it.
Bytes stored_form(const Bytes& data) {
    Bytes packed(LZ4_compressBound(data.size()));
    packed.resize(LZ4_compress_default(ByteView(data).text().data(),
                                       reinterpret_cast<char*>(packed.data()), data.size(),
                                       packed.size()));
    return packed.size() < data.size() ? packed : data;
}

}  // namespace

void write_texture_pack(const Path& folder, std::vector<PackedTexture> textures) {
    std::ranges::sort(textures, {}, [](const PackedTexture& t) { return t.key.hash; });
    constexpr texture::PackFileName name{"0.pack"};
    Bytes index, contents;
    append_record(index,
                  texture::PackHeader{.file_count = 1,
                                      .entry_count = static_cast<std::uint32_t>(textures.size())});
    append_record(index, name);
    for (const auto& [key, data] : textures) {
        const Bytes stored = stored_form(data);
        append_record(index,
                      texture::PackEntry{.key = key.hash,
                                         .guest_size = key.guest_size,
                                         .offset = contents.size(),
                                         .stored_size = static_cast<std::uint32_t>(stored.size()),
                                         .size = static_cast<std::uint32_t>(data.size()),
                                         .format = key.format,
                                         .width = key.width,
                                         .height = key.height,
                                         .levels = static_cast<std::uint16_t>(key.levels),
                                         .layers = static_cast<std::uint16_t>(key.layers)});
        // This comes after the record, whose offset is the size so far: stored sizes of 100 and 50
        // give the offsets 0 and 100.
        append(contents, stored);
    }
    must(write_file(folder / name.data(), contents));
    must(write_file(folder / texture::pack_index_name, index));
}

}  // namespace ks::test
