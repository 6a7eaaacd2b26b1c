// BC1 to BC7 and ASTC, decoded to texels of four bytes: red, green, blue and alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ks::texture {

constexpr std::size_t texel_bytes = 4;
constexpr std::size_t max_block_texels = 12 * 12;

// The ASTC blocks of note among those decoded.
struct DecodeCounts {
    std::uint64_t rejected = 0;  // damaged; their texels are transparent black
    std::uint64_t hdr = 0;       // their values above 1 are clamped

    DecodeCounts& operator+=(const DecodeCounts& other) {
        rejected += other.rejected;
        hdr += other.hdr;
        return *this;
    }
};

// Both answer nothing, and write nothing, for a format that is unknown or not compressed.

// Writes all the texels of one block, in rows `stride` bytes apart.
std::optional<DecodeCounts> tex_decode_block(std::uint32_t format, const std::uint8_t* block,
                                             std::uint8_t* texels, std::size_t stride);

// Decodes unpadded rows of blocks into width × height texels.
std::optional<DecodeCounts> tex_decode(std::uint32_t format, const std::uint8_t* blocks,
                                       std::uint32_t width, std::uint32_t height,
                                       std::uint8_t* texels);

}  // namespace ks::texture
