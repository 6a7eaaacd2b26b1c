/*
 * Reads a texture pack: loads the index into memory once, finds entries by key, and reads an
 * entry's data from its pack file on request. Pack files are opened anew for each read, so a
 * loaded pack holds no file handles. Counts, ranges and sizes taken from disk are compared with
 * limits or with the real file before the data is returned.
 */
#include "gfx/texture/pack.h"

#include <algorithm>
#include <cstring>

#include "base/lz4.h"

namespace ks::texture {
namespace {

// Limits on the counts a header may claim, tested before the arrays are read.
constexpr std::uint32_t max_files = 256;
constexpr std::uint32_t max_entries = 1u << 24;

// The order follows the fields of PackKey. Levels and layers are 16 bits wide in an entry, so a
// key with larger counts matches none.
PackKey key_of(const PackEntry& entry) {
    return {entry.key,    entry.guest_size, entry.format, entry.width,
            entry.height, entry.levels,     entry.layers};
}

}  // namespace

std::uint64_t tex_key_hash(ByteView bytes) {
    std::uint64_t hash = bytes.size() ^ 0x9e3779b97f4a7c15;
    for (std::size_t at = 0; at + sizeof hash <= bytes.size(); at += sizeof hash) {
        // A product carries changes only towards the high bits; the shift below brings them back
        // down.
        hash = (hash ^ load<std::uint64_t>(bytes.data() + at)) * 0x100000001b3;
        hash ^= hash >> 29;
    }
    return hash;
}

TexturePack TexturePack::open(const Path& folder) { return load(folder).value_or(TexturePack()); }

Result<TexturePack> TexturePack::load(const Path& folder) {
    const Bytes file = KS_TRY(read_file(folder / pack_index_name));
    const ByteView index(file);
    const auto header = KS_TRY(index.read<PackHeader>(0));
    if (header.magic != PackHeader::expected_magic ||
        header.version != PackHeader::expected_version || header.file_count > max_files ||
        header.entry_count > max_entries)
        return fail("not a texture pack's index");

    TexturePack pack;
    const auto names = KS_TRY(index.read_array<PackFileName>(sizeof header, header.file_count));
    for (const PackFileName& padded : names) {
        // The last byte is never read as part of the name, so a name without a closing zero ends
        // after 31 characters.
        const std::string_view name(padded.data(), strnlen(padded.data(), padded.size() - 1));
        if (name.find_first_of("/\\:") != name.npos)
            return fail("a pack file lies outside the pack's folder");
        pack.files_.push_back(folder / name);
    }
    // Entries are kept in the order of the file, which must be ascending by key for the binary
    // search in `find`.
    pack.entries_ = KS_TRY(index.read_array<PackEntry>(
        sizeof header + names.size() * sizeof(PackFileName), header.entry_count));
    return pack;
}

const PackEntry* TexturePack::find(const PackKey& key) const {
    // Several entries may share a hash, so the whole run of equals is compared by full key.
    auto entry = std::ranges::lower_bound(entries_, key.hash, {}, &PackEntry::key);
    for (; entry != entries_.end() && entry->key == key.hash; ++entry)
        if (key_of(*entry) == key)
            return &*entry;
    return nullptr;
}

Result<Bytes> TexturePack::read(const PackEntry& entry) const {
    if (entry.file >= files_.size())
        return fail("the entry names no pack file");
    const File file = KS_TRY(File::open(files_[entry.file]));
    const std::uint64_t file_size = KS_TRY(file.size());
    // Subtracting after the first test avoids a sum that could overflow. In a file of 100 bytes,
    // offset 90 leaves room for 10.
    if (entry.offset > file_size || entry.stored_size > file_size - entry.offset)
        return fail("the entry runs past the end of its pack file");

    Bytes data(entry.stored_size);
    data.resize(KS_TRY(file.read_at(entry.offset, data)));
    // Equal sizes mean the data is stored raw, so a compressed block must never be exactly as long
    // as its content.
    if (entry.stored_size != entry.size)
        data = KS_TRY(lz4_decode_up_to(data, entry.size));
    if (data.size() != entry.size)
        return fail("the entry holds {} bytes instead of {}", data.size(), entry.size);
    return data;
}

}  // namespace ks::texture
