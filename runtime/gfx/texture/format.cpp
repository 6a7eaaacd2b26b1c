/*
 * Builds, at compile time, a table of texture formats whose index is the format's number, and
 * looks formats up in it. Three constexpr helpers make the rows, each starting from the one
 * before: a texel, a compressed block, then an ASTC block. Macros repeat them for the regular
 * runs, so the order of macro calls and rows is what assigns the numbers. The table is constant,
 * so lookups need no set-up and share no changing state.
 */
#include "gfx/texture/format.h"

#include <GL/glcorearb.h>

#include <iterator>

namespace ks::texture {
namespace {

using enum Compression;

// Bits for the `traits` arguments. `snorm` sets `is_signed`, and BPTC_SFLOAT passes it too
// although it holds floats. R8I and the other plain integer and float formats leave it off, so
// `is_signed` does not tell whether a format can hold negative values.
enum Trait : unsigned { srgb = 1, snorm = 2 };

// `bytes` counts the whole texel, unused channels included, while `components` counts the channels
// in use: RGBX16F has 8 bytes and 3 components. The block stays 1 × 1, so image_bytes works for
// plain formats as well.
constexpr tex_format texel(const char* name, unsigned bytes, unsigned components,
                           unsigned traits = 0) {
    return {.name = name,
            .block_bytes = static_cast<std::uint8_t>(bytes),
            .srgb = (traits & srgb) != 0,
            .is_signed = (traits & snorm) != 0,
            .components = static_cast<std::uint8_t>(components)};
}

// Here `bytes` is the size of a whole 4 × 4 block, not of a texel.
constexpr tex_format block(const char* name, unsigned bytes, Compression compression,
                           unsigned components, unsigned traits = 0) {
    tex_format format = texel(name, bytes, components, traits);
    format.block_width = format.block_height = 4;
    format.compression = compression;
    return format;
}

// An ASTC block takes 16 bytes whatever its footprint, so only the width and height differ from
// `block`. A 100 × 100 image in 6 × 5 blocks is 17 across and 20 down, or 5440 bytes.
constexpr tex_format astc_block(const char* name, std::uint8_t width, std::uint8_t height,
                                unsigned traits) {
    tex_format format = block(name, 16, astc, 4, traits);
    format.block_width = width;
    format.block_height = height;
    format.kept_decoded = true;
    format.decoded_gl_format = format.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    return format;
}

// Shared by the 24 formats 81 to 104, so a name does not identify a format.
constexpr const char* vertex_only = "UI2F/I2F (vertex only)";

// clang-format off
// The twelve component types of a format that stores `stored` components and uses `used`.
#define PLAIN(prefix, stored, used)                                                             \
    texel(prefix "8", stored, used),         texel(prefix "8SN", stored, used, snorm),          \
    texel(prefix "8UI", stored, used),       texel(prefix "8I", stored, used),                  \
    texel(prefix "16F", 2 * stored, used),   texel(prefix "16", 2 * stored, used),              \
    texel(prefix "16SN", 2 * stored, used, snorm), texel(prefix "16UI", 2 * stored, used),      \
    texel(prefix "16I", 2 * stored, used),   texel(prefix "32F", 4 * stored, used),             \
    texel(prefix "32UI", 4 * stored, used),  texel(prefix "32I", 4 * stored, used)

// Unsigned and signed, in 8, 16 and 32 bits.
#define VERTEX(count)                                                             \
    texel(vertex_only, count, count),     texel(vertex_only, count, count),       \
    texel(vertex_only, 2 * count, count), texel(vertex_only, 2 * count, count),   \
    texel(vertex_only, 4 * count, count), texel(vertex_only, 4 * count, count)

#define FOOTPRINT(width, height, suffix, traits) \
    astc_block("ASTC_" #width "x" #height suffix, width, height, traits)
// The arguments are a name suffix and the traits, passed on together. The footprints must keep
// this order, since gl_names turns a position in it into an OpenGL name.
#define ASTC(...)                                                                                 \
    FOOTPRINT(4, 4, __VA_ARGS__),   FOOTPRINT(5, 4, __VA_ARGS__),  FOOTPRINT(5, 5, __VA_ARGS__),  \
    FOOTPRINT(6, 5, __VA_ARGS__),   FOOTPRINT(6, 6, __VA_ARGS__),  FOOTPRINT(8, 5, __VA_ARGS__),  \
    FOOTPRINT(8, 6, __VA_ARGS__),   FOOTPRINT(8, 8, __VA_ARGS__),  FOOTPRINT(10, 5, __VA_ARGS__), \
    FOOTPRINT(10, 6, __VA_ARGS__),  FOOTPRINT(10, 8, __VA_ARGS__),                                \
    FOOTPRINT(10, 10, __VA_ARGS__), FOOTPRINT(12, 10, __VA_ARGS__), FOOTPRINT(12, 12, __VA_ARGS__)
// clang-format on

constexpr tex_format formats[] = {
    {},
    PLAIN("R", 1, 1),
    PLAIN("RG", 2, 2),
    PLAIN("RGB", 3, 3),
    PLAIN("RGBA", 4, 4),
    texel("STENCIL8", 1, 1),  // 49
    texel("DEPTH16", 2, 1),
    texel("DEPTH24", 4, 1),
    texel("DEPTH32F", 4, 1),
    texel("DEPTH24_STENCIL8", 4, 2),
    texel("DEPTH32F_STENCIL8", 8, 2),
    texel("RGBX8_SRGB", 4, 3, srgb),
    texel("RGBA8_SRGB", 4, 4, srgb),
    texel("RGBA4", 2, 4),
    texel("RGB5", 2, 3),
    texel("RGB5A1", 2, 4),
    texel("RGB565", 2, 3),
    texel("RGB10A2", 4, 4),
    texel("RGB10A2UI", 4, 4),
    texel("R11G11B10F", 4, 3),
    texel("RGB9E5F", 4, 3),
    block("RGB_DXT1", 8, bc1, 3),  // 65
    block("RGBA_DXT1", 8, bc1, 4),
    block("RGBA_DXT3", 16, bc2, 4),
    block("RGBA_DXT5", 16, bc3, 4),
    block("RGB_DXT1_SRGB", 8, bc1, 3, srgb),
    block("RGBA_DXT1_SRGB", 8, bc1, 4, srgb),
    block("RGBA_DXT3_SRGB", 16, bc2, 4, srgb),
    block("RGBA_DXT5_SRGB", 16, bc3, 4, srgb),
    block("RGTC1_UNORM", 8, bc4, 1),
    block("RGTC1_SNORM", 8, bc4, 1, snorm),
    block("RGTC2_UNORM", 16, bc5, 2),
    block("RGTC2_SNORM", 16, bc5, 2, snorm),
    block("BPTC_UNORM", 16, bc7, 4),
    block("BPTC_UNORM_SRGB", 16, bc7, 4, srgb),
    block("BPTC_SFLOAT", 16, bc6h, 3, snorm),
    block("BPTC_UFLOAT", 16, bc6h, 3),
    VERTEX(1),  // 81
    VERTEX(2),
    VERTEX(3),
    VERTEX(4),
    texel("RGB10A2SN", 4, 4, snorm),  // 105
    texel("RGB10A2I", 4, 4),
    texel("RGB10A2_UI2F", 4, 4),
    texel("RGB10A2_I2F", 4, 4),
    PLAIN("RGBX", 4, 3),  // 109
    ASTC("", 0),          // 121
    ASTC("_SRGB", srgb),
    texel("BGR565", 2, 3),  // 149
    texel("BGR5", 2, 3),
    texel("BGR5A1", 2, 4),
    texel("A1BGR5", 2, 4),
    texel("BGRX8", 4, 3),
    texel("BGRA8", 4, 4),
    texel("BGRX8_SRGB", 4, 3, srgb),
    texel("BGRA8_SRGB", 4, 4, srgb),
};
// Checks the number of rows, not their order. A row added or dropped in the middle shifts the
// numbers of all that follow.
static_assert(std::size(formats) == last_format + 1);

}  // namespace

const tex_format* tex_format_info(std::uint32_t format) {
    // Row 0 is there only to make index and number agree, and is not handed out. The pointer leads
    // into the constant table, so it stays valid for the whole run.
    return format >= 1 && format <= last_format ? &formats[format] : nullptr;
}

}  // namespace ks::texture
