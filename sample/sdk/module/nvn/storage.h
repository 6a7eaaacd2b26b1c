// The driver's texture objects as the host lays them out for a storage query, and what the rules
// work out for them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sample {

enum class Target : uint32_t {
    line,
    plane,
    volume,
    line_array,
    plane_array,
    multisample,
    multisample_array,
    rectangle,
    cube,
    cube_array,
    buffer,
};

enum TextureFlag : uint32_t {
    compressible = 0x08,
    linear = 0x10,
    sparse = 0x20,
    linear_render_target = 0x40,
};

struct Device {
    uint8_t unused[0xCC];
    uint32_t page_size;
};

struct TextureBuilder {
    uint64_t unused0;
    const Device* device;
    uint64_t unused1[2];
    uint32_t flags;
    Target target;
    uint32_t width, height, depth;
    uint32_t levels;
    uint32_t format;
    uint32_t samples;
    uint32_t unused2[5];
    // The layout that a packaging tool chose, where it is not left to the rules.
    uint16_t is_packaged : 4;
    uint16_t packaged_height_log2 : 8;
    uint16_t packaged_tile_log2 : 4;
    uint32_t stride;
};
static_assert(offsetof(TextureBuilder, flags) == 32 && offsetof(TextureBuilder, stride) == 88);

struct SparseTileLayout {
    uint32_t tiled_levels;
    uint32_t width, height, depth;  // of a tile, in texels
};

struct Storage {
    uint64_t size;
    uint32_t alignment;
    uint32_t storage_class;
    uint32_t raw_storage_class;
    SparseTileLayout tiles;
};

struct Texture {
    uint8_t description[72];
    Storage storage;
};

extern "C" [[gnu::visibility("hidden")]] void nvn_texture_layout(Storage* storage,
                                                                 const TextureBuilder* builder);

}  // namespace sample
