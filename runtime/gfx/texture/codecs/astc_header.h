// How an ASTC block divides its 128 bits: the weight grid, the partitions and their endpoint modes.
#pragma once

#include <optional>

#include "gfx/texture/codecs/block.h"
#include "gfx/texture/format.h"

namespace ks::texture::astc {

constexpr unsigned max_partitions = 4;
constexpr unsigned max_weights = 64;
constexpr unsigned max_color_values = 18;

struct WeightGrid {
    std::uint8_t width = 0;  // 0 for a block mode that is not allowed
    std::uint8_t height = 0;
    std::uint8_t planes = 1;
    std::uint8_t range = 0;
    std::uint8_t stored_bits = 0;

    constexpr unsigned count() const { return width * height * planes; }
};

struct Header {
    WeightGrid grid;
    unsigned second_plane_channel = 0;
    unsigned partitions = 1;
    unsigned partition_seed = 0;
    std::array<unsigned, max_partitions> endpoint_modes{};
    unsigned color_start = 0;  // a bit position
    unsigned color_count = 0;
    unsigned color_range = 0;
};

// For any block but a void-extent one. Nothing when it breaks a rule of the format.
std::optional<Header> parse_header(BlockBits block, const tex_format& format);

}  // namespace ks::texture::astc
