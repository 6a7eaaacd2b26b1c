// One deswizzled image in a BC or ASTC format.
#pragma once

#include <cstdint>

#include "gfx/texture/decode.h"
#include "gfx/texture/format.h"

namespace ks::gfx {

// A view of blocks that it does not own, so they must outlive it. The format must be one that the
// format table knows, as info() dereferences the lookup's result.
struct CompressedImage {
    std::uint32_t format;
    const std::uint8_t* blocks;
    std::uint32_t width;
    std::uint32_t height;

    const texture::tex_format& info() const { return *texture::tex_format_info(format); }
    ByteView bytes() const { return {blocks, info().image_bytes(width, height)}; }
    // The room that decode() needs: a 64x32 image takes 8192 bytes, at 4 bytes a texel.
    std::size_t rgba8_size() const { return texture::texel_bytes * width * height; }

    texture::DecodeCounts decode(std::uint8_t* rgba8) const {
        return texture::tex_decode(format, blocks, width, height, rgba8).value();
    }
    Bytes decoded() const {
        Bytes rgba8(rgba8_size());
        decode(rgba8.data());
        return rgba8;
    }
};

}  // namespace ks::gfx
