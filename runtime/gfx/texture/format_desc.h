// The formats that a renderer can create: their kind, and the OpenGL names that describe them.
#pragma once

#include <cstdint>
#include <optional>

namespace ks::texture {

enum class FormatKind : std::uint8_t { color, depth, stencil, depth_stencil, compressed };

struct nvn_format_desc {
    std::uint16_t internal_format = 0;
    std::uint16_t pixel_format = 0;  // 0 when compressed
    std::uint16_t pixel_type = 0;    // 0 when compressed
    std::uint8_t block_bytes = 0;
    std::uint8_t block_width = 1;
    std::uint8_t block_height = 1;
    FormatKind kind = FormatKind::color;

    bool has_depth_or_stencil() const {
        return kind != FormatKind::color && kind != FormatKind::compressed;
    }
    bool operator==(const nvn_format_desc&) const = default;
};

// Nothing for the vertex-only formats, three of the 16-bit BGR ones, and numbers of no format.
std::optional<nvn_format_desc> nvn_format_info(std::uint32_t format);

}  // namespace ks::texture
