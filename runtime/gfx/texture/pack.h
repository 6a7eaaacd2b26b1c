// The texture pack: textures converted to BC7 ahead of time, found by a hash of their guest bytes.
// It is a folder of pack files and an index: a header, the files' names, and the sorted entries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"

namespace ks::texture {

constexpr const char* pack_index_name = "index.ksx";

struct PackHeader {
    static constexpr std::uint32_t expected_magic = 0x4958534B;  // "KSXI"
    static constexpr std::uint32_t expected_version = 1;

    std::uint32_t magic = expected_magic;
    std::uint32_t version = expected_version;
    std::uint32_t file_count = 0;
    std::uint32_t entry_count = 0;
};

using PackFileName = std::array<char, 32>;  // padded with zeros

struct PackEntry {
    std::uint64_t key;
    std::uint64_t guest_size;
    std::uint64_t offset;
    std::uint32_t stored_size;  // of one LZ4 block, unless it equals `size`
    std::uint32_t size;
    std::uint32_t format;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t levels;
    std::uint16_t layers;
    std::uint16_t file;
    std::uint8_t reserved[6];
};
static_assert(sizeof(PackEntry) == 56);

// What identifies a texture in the pack.
struct PackKey {
    std::uint64_t hash;  // tex_key_hash of the guest bytes
    std::uint64_t guest_size;
    std::uint32_t format, width, height, levels, layers;

    bool operator==(const PackKey&) const = default;
};

// Covers the size and the whole 8-byte words only. Packs on disk depend on its values.
std::uint64_t tex_key_hash(ByteView bytes);

// Never changes once opened, so any number of threads may use it.
class TexturePack {
public:
    // A missing or damaged index gives an empty pack.
    static TexturePack open(const Path& folder);

    std::size_t size() const { return entries_.size(); }
    const PackEntry* find(const PackKey& key) const;

    // Exactly `entry.size` bytes.
    Result<Bytes> read(const PackEntry& entry) const;

private:
    static Result<TexturePack> load(const Path& folder);

    std::vector<Path> files_;
    std::vector<PackEntry> entries_;
};

}  // namespace ks::texture
