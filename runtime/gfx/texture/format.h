// The NVN texture formats, as far as memory layout and decoding on the CPU go.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace ks::texture {

// The format numbers that code refers to by name.
constexpr std::uint32_t format_rgba8 = 37;
constexpr std::uint32_t format_bc3 = 68;
constexpr std::uint32_t format_bc7 = 77;
constexpr std::uint32_t first_rgbx_format = 109;
constexpr std::uint32_t first_astc_format = 121;
constexpr std::uint32_t last_format = 156;

// The plain formats come in runs of this many component types, and ASTC in two runs (linear, then
// sRGB) of this many block sizes.
constexpr std::uint32_t component_type_count = 12;
constexpr std::uint32_t astc_footprint_count = 14;

enum class Compression : std::uint8_t { none, bc1, bc2, bc3, bc4, bc5, bc6h, bc7, astc };

struct tex_format {
    const char* name = "NONE";
    std::uint16_t decoded_gl_format = 0;  // the OpenGL internal format when `kept_decoded`
    std::uint8_t block_bytes = 0;
    std::uint8_t block_width = 1;
    std::uint8_t block_height = 1;
    Compression compression = Compression::none;
    bool kept_decoded = false;  // no renderer takes it as it is
    bool srgb = false;
    bool is_signed = false;
    std::uint8_t components = 0;

    std::uint32_t blocks_across(std::uint32_t width) const { return divide_up(width, block_width); }
    std::uint32_t blocks_down(std::uint32_t height) const {
        return divide_up(height, block_height);
    }
    // The size of an image whose rows of blocks follow each other without padding.
    std::uint64_t image_bytes(std::uint32_t width, std::uint32_t height) const {
        return std::uint64_t{blocks_across(width)} * blocks_down(height) * block_bytes;
    }
};

// Null for 0 and for numbers above `last_format`.
const tex_format* tex_format_info(std::uint32_t format);

inline bool is_compressed(std::uint32_t format) {
    const tex_format* info = tex_format_info(format);
    return info && info->compression != Compression::none;
}

}  // namespace ks::texture
