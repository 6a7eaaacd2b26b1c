/*
 * Translates a format number into the OpenGL names and block size that a renderer needs. The
 * number is first looked up in the general format table, which supplies the block size, component
 * count and compression. The names then come by arithmetic for the plain, RGBX and ASTC runs, and
 * from a list of exceptions for the rest. A number that neither covers gives nothing. The
 * arithmetic relies on the order of the rows here matching the order of the general table.
 */
#include "gfx/texture/format_desc.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "gfx/texture/format.h"

namespace ks::texture {
namespace {

// The defaults suit compressed formats, which are uploaded without a pixel format and type, so
// their rows give the internal format alone.
struct GlNames {
    std::uint16_t internal_format;
    std::uint16_t pixel_format = 0;
    std::uint16_t pixel_type = 0;
    FormatKind kind = FormatKind::color;
};

// The arrays hold the names for one to four components.
constexpr std::uint16_t real_pixels[] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
constexpr std::uint16_t integer_pixels[] = {GL_RED_INTEGER, GL_RG_INTEGER, GL_RGB_INTEGER,
                                            GL_RGBA_INTEGER};
// Both arrays are indexed by the component count less one.
struct ComponentType {
    std::uint16_t internal_formats[4];
    const std::uint16_t* pixel_formats;
    std::uint16_t pixel_type;
};

#define SIZED(suffix) {GL_R##suffix, GL_RG##suffix, GL_RGB##suffix, GL_RGBA##suffix}
// The rows must follow the order of the PLAIN macro in format.cpp, because the position is
// computed from the format number. A missing row would still compile and leave a null
// `pixel_formats` at the end.
constexpr ComponentType component_types[component_type_count] = {
    {SIZED(8), real_pixels, GL_UNSIGNED_BYTE},
    {SIZED(8_SNORM), real_pixels, GL_BYTE},
    {SIZED(8UI), integer_pixels, GL_UNSIGNED_BYTE},
    {SIZED(8I), integer_pixels, GL_BYTE},
    {SIZED(16F), real_pixels, GL_HALF_FLOAT},
    {SIZED(16), real_pixels, GL_UNSIGNED_SHORT},
    {SIZED(16_SNORM), real_pixels, GL_SHORT},
    {SIZED(16UI), integer_pixels, GL_UNSIGNED_SHORT},
    {SIZED(16I), integer_pixels, GL_SHORT},
    {SIZED(32F), real_pixels, GL_FLOAT},
    {SIZED(32UI), integer_pixels, GL_UNSIGNED_INT},
    {SIZED(32I), integer_pixels, GL_INT},
};
#undef SIZED

struct IrregularFormat {
    std::uint32_t number;
    GlNames names;
};

using enum FormatKind;

// Formats whose names follow no pattern. The X formats 55, 153 and 155 use the names of their
// alpha counterparts, as their texels are four bytes too. The BGR order of 153 to 156 shows in the
// pixel format only, since OpenGL has no such internal format in its core. A number left out here,
// such as 81 or 150, counts as one that no renderer can create.
constexpr IrregularFormat irregular_formats[] = {
    {49, {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil}},
    {50, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth}},
    {51, {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth}},
    {52, {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, depth}},
    {53, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depth_stencil}},
    {54,
     {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, depth_stencil}},
    {55, {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE}},
    {56, {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE}},
    {57, {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}},
    {58, {GL_RGB5, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}},
    {59, {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}},
    {60, {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}},
    {61, {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}},
    {62, {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV}},
    {63, {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV}},
    {64, {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV}},
    {65, {GL_COMPRESSED_RGB_S3TC_DXT1_EXT}},
    {66, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT}},
    {67, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT}},
    {68, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}},
    {69, {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT}},
    {70, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT}},
    {71, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT}},
    {72, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT}},
    {73, {GL_COMPRESSED_RED_RGTC1}},
    {74, {GL_COMPRESSED_SIGNED_RED_RGTC1}},
    {75, {GL_COMPRESSED_RG_RGTC2}},
    {76, {GL_COMPRESSED_SIGNED_RG_RGTC2}},
    {77, {GL_COMPRESSED_RGBA_BPTC_UNORM}},
    {78, {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM}},
    {79, {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT}},
    {80, {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT}},
    // OpenGL allows the 5_6_5 types with GL_RGB only.
    {149, {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV}},
    {153, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {154, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {155, {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {156, {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE}},
};

// `components` must be 1 to 4, as it is used less one as an index.
GlNames plain_names(std::uint32_t type_index, unsigned components) {
    const ComponentType& type = component_types[type_index];
    return {type.internal_formats[components - 1], type.pixel_formats[components - 1],
            type.pixel_type};
}

std::optional<GlNames> gl_names(std::uint32_t number, const tex_format& format) {
    // The number is at least 1 here, since nvn_format_info turns 0 away first. For 43, (43 - 1) %
    // 12 is 6, the 16_SNORM row, and four components make it GL_RGBA16_SNORM.
    if (number <= 4 * component_type_count)
        return plain_names((number - 1) % component_type_count, format.components);
    // The format table says three components for RGBX, but the texels hold four, so the count is
    // given outright: 113 is row 4 and becomes GL_RGBA16F.
    if (number >= first_rgbx_format && number < first_astc_format)
        return plain_names(number - first_rgbx_format, 4);
    // OpenGL numbers its 14 footprints consecutively, in the same order as the ASTC macro, once
    // for linear and once for sRGB. Format 139 gives 18 % 14 = 4, which is 6 × 6 in the sRGB run.
    // These name the compressed format itself; what it decodes to is in `decoded_gl_format`.
    if (format.compression == Compression::astc) {
        const unsigned first =
            format.srgb ? GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR : GL_COMPRESSED_RGBA_ASTC_4x4_KHR;
        const unsigned footprint = (number - first_astc_format) % astc_footprint_count;
        return GlNames{static_cast<std::uint16_t>(first + footprint)};
    }
    const auto row = std::ranges::find(irregular_formats, number, &IrregularFormat::number);
    if (row == std::end(irregular_formats))
        return std::nullopt;
    return row->names;
}

}  // namespace

std::optional<nvn_format_desc> nvn_format_info(std::uint32_t number) {
    const tex_format* format = tex_format_info(number);
    const std::optional<GlNames> names = format ? gl_names(number, *format) : std::nullopt;
    if (!names)
        return std::nullopt;
    // The kind in `names` is still the default, color, for compressed formats, so the compression
    // decides first.
    return nvn_format_desc{
        .internal_format = names->internal_format,
        .pixel_format = names->pixel_format,
        .pixel_type = names->pixel_type,
        .block_bytes = format->block_bytes,
        .block_width = format->block_width,
        .block_height = format->block_height,
        .kind = format->compression == Compression::none ? names->kind : compressed};
}

}  // namespace ks::texture
