// The texture storage rules. Unless a texture is linear or a buffer, it lies in blocks of GOBs
// (64 bytes by 8 rows): level after level, and each layer from a block boundary on.
#include "storage.h"

#include "formats.h"

namespace sample {
namespace {

constexpr uint32_t gob_width = 64;
constexpr uint32_t gob_height = 8;
constexpr uint32_t gob_size = gob_width * gob_height;
constexpr uint32_t largest_block_log2 = 4;
constexpr uint32_t largest_tile_log2 = 5;
constexpr uint32_t most_levels = 16;
// Stands in for format numbers that the table does not support.
constexpr uint32_t rgba8 = 37;

// How the GPU's page tables must map a texture's memory.
struct MemoryKind {
    uint32_t kind;
    uint32_t raw_class;
};
constexpr MemoryKind linear_memory{0x00, 1};
constexpr MemoryKind block_memory{0xFE, 2};
constexpr MemoryKind compressed_colour_memory{0xDB, 3};
constexpr MemoryKind compressed_depth_memory{0x17, 4};
constexpr uint32_t storage_class_base = 0x100;

uint32_t at_least_one(uint32_t value) { return value != 0 ? value : 1; }

uint64_t divide_up(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

uint64_t round_up(uint64_t value, uint64_t step) { return divide_up(value, step) * step; }

// The smallest block, in units, that covers three quarters of an extent or more.
uint32_t block_log2_for(uint32_t extent, uint32_t unit) {
    // With units of 8 rows, 85 rows count as 127, which is below 128, and get a block of 64 rows
    // (3); 86 rows count as 129 and get 128 rows (4).
    uint32_t log2 = 0;
    while (log2 < largest_block_log2 && extent + extent / 2 >= (unit << (log2 + 1)))
        ++log2;
    return log2;
}

// A block halves for as long as half of it still covers the extent.
uint32_t shrunk_log2(uint32_t log2, uint32_t extent, uint32_t unit) {
    // For 20 rows, a block of 128 rows shrinks to 64 and then 32, and stops because 16 would not
    // cover them.
    while (log2 > 0 && (unit << (log2 - 1)) >= extent)
        --log2;
    return log2;
}

// Measured in elements, not texels: a row here is a row of compressed blocks if the format has
// them.
struct Extent {
    uint32_t row_bytes, rows, slices;
};

// Works out the block size once from the top level, then derives level sizes, layers and sparse
// tiles from it. It keeps references to the builder and the format, so both must outlive it.
class BlockLayout {
public:
    BlockLayout(const TextureBuilder& builder, const Format& format)
        : builder_(builder), format_(format) {
        const bool volume = builder.target == Target::volume;
        const bool line = builder.target == Target::line || builder.target == Target::line_array;
        width_ = at_least_one(builder.width);
        height_ = line ? 1 : at_least_one(builder.height);
        depth_ = volume ? at_least_one(builder.depth) : 1;

        // extent() reads the three dimensions, so they must be set before this.
        height_log2_ = volume ? 0 : block_log2_for(extent(0).rows, gob_height);
        depth_log2_ = block_log2_for(depth_, 1);
        // A packaged value counts only within its limit; otherwise the value already chosen
        // stands. Height and tile width are judged separately.
        if (builder.is_packaged && builder.packaged_height_log2 <= largest_block_log2)
            height_log2_ = builder.packaged_height_log2;
        if (builder.is_packaged && builder.packaged_tile_log2 <= largest_tile_log2)
            tile_log2_ = builder.packaged_tile_log2;
    }

    // The levels of one layer are added up and padded, so that the next layer starts on a block
    // boundary. Layers and samples then multiply the whole.
    uint64_t size() const {
        uint64_t chain = 0;
        for (uint32_t level = 0; level < levels(); ++level)
            chain += level_size(extent(level));
        return round_up(chain, layer_alignment()) * layers() * at_least_one(builder_.samples);
    }

    // A tile is one page of memory, a whole number of blocks wide.
    SparseTileLayout tiles(uint32_t page_size) const {
        // The width is what remains of the page. A 64 KiB page with blocks of 128 rows and one
        // slice gives 512 bytes a row, which is 128 by 128 texels in a 4-byte format.
        const Extent tile{page_size / (gob_height << (height_log2_ + depth_log2_)),
                          gob_height << height_log2_, 1u << depth_log2_};
        uint32_t tiled = 0;
        // Counts the leading levels that are at least a tile in every direction. With tiles of 128
        // by 128, a 512 by 512 texture with a full chain has three: 512, 256 and 128.
        for (; tiled < levels(); ++tiled) {
            const Extent level = extent(tiled);
            if (level.row_bytes < tile.row_bytes || level.rows < tile.rows ||
                level.slices < tile.slices)
                break;
        }
        return {tiled, tile.row_bytes / format_.element_size * format_.element_width,
                tile.rows * format_.element_height, tile.slices};
    }

private:
    // For arrays, depth holds the number of layers. A cube array uses it as it stands, without a
    // factor of six.
    uint32_t layers() const {
        switch (builder_.target) {
        case Target::cube: return 6;
        case Target::line_array:
        case Target::plane_array:
        case Target::multisample_array:
        case Target::cube_array: return at_least_one(builder_.depth);
        default: return 1;
        }
    }

    uint32_t levels() const {
        if (builder_.target == Target::multisample || builder_.target == Target::rectangle ||
            builder_.target == Target::multisample_array)
            return 1;
        // Asking for more levels than the texture has is harmless, as the chain ends once the
        // largest side is down to 1. A 256 by 64 texture gets at most 9 levels. The OR works
        // because its top bit is that of the largest dimension.
        uint32_t count = 1;
        while (count < builder_.levels && count < most_levels &&
               (width_ | height_ | depth_) >> count != 0)
            ++count;
        return count;
    }

    // Partial blocks count as whole ones: 10 by 10 texels in BC1, with 8 bytes for each 4 by 4
    // block, make 3 rows of 24 bytes.
    Extent extent(uint32_t level) const {
        const uint32_t columns = divide_up(at_least_one(width_ >> level), format_.element_width);
        const uint32_t rows = divide_up(at_least_one(height_ >> level), format_.element_height);
        return {columns * format_.element_size, rows, at_least_one(depth_ >> level)};
    }

    // Rows come in whole tiles once they are a tile wide.
    uint32_t gobs_per_tile(const Extent& level) const {
        // With tiles of 4 GOBs, a row of 256 bytes fills one and is rounded to whole tiles, while
        // a row of 128 bytes is rounded to single GOBs only.
        return divide_up(level.row_bytes, gob_width) >> tile_log2_ != 0 ? 1u << tile_log2_ : 1;
    }

    uint64_t level_size(const Extent& level) const {
        // Only a texture with several levels shrinks its blocks; a single level keeps the chosen
        // block even where a smaller one would do.
        const bool shrink = levels() > 1;
        const uint32_t h =
            shrink ? shrunk_log2(height_log2_, level.rows, gob_height) : height_log2_;
        const uint32_t d = shrink ? shrunk_log2(depth_log2_, level.slices, 1) : depth_log2_;
        return round_up(level.row_bytes, gob_width * gobs_per_tile(level)) *
               round_up(level.rows, gob_height << h) * round_up(level.slices, 1u << d);
    }

    uint32_t layer_alignment() const {
        const Extent top = extent(0);
        // The bytes in one block of the top level, times the GOBs in a tile: 512 << 4 = 8192 for
        // blocks of 128 rows, one slice and no wider tiles.
        return gobs_per_tile(top) * gob_size << shrunk_log2(height_log2_, top.rows, gob_height)
                                             << shrunk_log2(depth_log2_, top.slices, 1);
    }

    const TextureBuilder& builder_;
    const Format& format_;
    uint32_t width_, height_, depth_;
    uint32_t height_log2_, depth_log2_, tile_log2_ = 0;
};

// The tile layout starts zeroed, and stays so unless the texture is sparse.
Storage storage_in(MemoryKind memory, uint64_t size, uint32_t alignment) {
    return {size, alignment, storage_class_base | memory.kind, memory.raw_class, {}};
}

Storage block_storage(const TextureBuilder& builder, const Format& format) {
    const BlockLayout layout(builder, format);
    const uint32_t page_size = builder.device->page_size;
    // Compressible and sparse textures are aligned to the device's page size, others to one GOB.
    // The size is rounded up to the same step.
    const uint32_t alignment = builder.flags & (compressible | sparse) ? page_size : gob_size;
    MemoryKind memory = block_memory;
    if (builder.flags & compressible) {
        memory = format.has_depth || format.has_stencil ? compressed_depth_memory
                                                        : compressed_colour_memory;
    }
    Storage storage = storage_in(memory, round_up(layout.size(), alignment), alignment);
    if (builder.flags & sparse)
        storage.tiles = layout.tiles(page_size);
    return storage;
}

Storage storage_of(const TextureBuilder& builder, const FormatTable& table = nvn_format_table) {
    // The range check must come first, as it guards the table lookup.
    const bool known = builder.format < format_count && table.formats[builder.format].supported;
    const Format& format = table.formats[known ? builder.format : rgba8];
    // Widened before multiplying, so that a large width cannot overflow 32 bits.
    const uint64_t row_bytes = uint64_t{builder.width} * format.element_size;

    // Tested before the flags, so a buffer is linear whatever they say. Alignment is the element
    // size, except that 12 is no power of two and falls back to its 4-byte components.
    if (builder.target == Target::buffer)
        return storage_in(linear_memory, row_bytes,
                          format.element_size == 12 ? 4 : format.element_size);
    // Either linear flag wins over compressible and sparse, which only block_storage looks at. A
    // stride of zero means tightly packed rows.
    if (builder.flags & (linear | linear_render_target)) {
        const uint64_t stride = builder.stride != 0 ? builder.stride : row_bytes;
        return storage_in(linear_memory, stride * at_least_one(builder.height),
                          builder.flags & linear_render_target ? 128 : 32);
    }
    return block_storage(builder, format);
}

}  // namespace

#pragma GCC visibility push(hidden)
extern "C" {

// The work behind the two queries of storage_entries.S.

void nvn_texture_layout(Storage* storage, const TextureBuilder* builder) {
    *storage = storage_of(*builder);
}

// Uses the caller's format table, whereas the other builder queries use nvn_format_table.
uint64_t nvn_storage_alignment(const TextureBuilder* builder, const FormatTable* table) {
    return storage_of(*builder, *table).alignment;
}

// Builder queries run the rules afresh on each call, so they follow later changes to the builder.
// The texture queries below only read the stored result.
uint32_t nvnTextureBuilderGetStorageClass(const TextureBuilder* builder) {
    return storage_of(*builder).storage_class;
}

uint32_t nvnTextureBuilderGetRawStorageClass(const TextureBuilder* builder) {
    return storage_of(*builder).raw_storage_class;
}

void nvnTextureBuilderGetSparseTileLayout(const TextureBuilder* builder, SparseTileLayout* tiles) {
    *tiles = storage_of(*builder).tiles;
}

uint64_t nvnTextureGetStorageSize(const Texture* texture) { return texture->storage.size; }

uint32_t nvnTextureGetStorageClass(const Texture* texture) {
    return texture->storage.storage_class;
}

uint32_t nvnTextureGetRawStorageClass(const Texture* texture) {
    return texture->storage.raw_storage_class;
}

void nvnTextureGetSparseTileLayout(const Texture* texture, SparseTileLayout* tiles) {
    *tiles = texture->storage.tiles;
}

}  // extern "C"
#pragma GCC visibility pop

}  // namespace sample
