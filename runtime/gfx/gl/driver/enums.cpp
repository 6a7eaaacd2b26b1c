/*
 * Turns the numbers of NVN's state into OpenGL's values from constant tables, without calling
 * OpenGL or keeping any state. Where a table is dense, row_or indexes it and gives a default past
 * its end; where OpenGL's values are consecutive, the offset from the first is added instead.
 * Vertex formats are worked out from their number by in_runs or found in short lists. A row's
 * position is the number it answers for, so reordering a dense table changes what the game's
 * values mean.
 */
#include "gfx/gl/driver/enums.h"

#include <algorithm>

#include "gfx/model/states.h"
#include "gfx/texture/format.h"

namespace ks::gfx::gl {
namespace {

// type_identity_t keeps the default out of deduction, so T comes from the table or the explicit
// argument alone. The index is unsigned, so one comparison is the whole range check: with three
// rows, 2 gives the last and 3 the default.
template <class T, std::size_t size>
T row_or(const T (&table)[size], unsigned index, std::type_identity_t<T> otherwise) {
    return index < size ? table[index] : otherwise;
}

// clang-format off
constexpr GLenum advanced_equations[] = {  // from mode 1
    GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO,
    GL_SRC_NV, GL_DST_NV, GL_SRC_OVER_NV, GL_DST_OVER_NV, GL_SRC_IN_NV,
    GL_DST_IN_NV, GL_SRC_OUT_NV, GL_DST_OUT_NV, GL_SRC_ATOP_NV, GL_DST_ATOP_NV,
    GL_XOR_NV, GL_PLUS_NV, GL_PLUS_CLAMPED_NV, GL_PLUS_CLAMPED_ALPHA_NV, GL_PLUS_DARKER_NV,
    GL_MULTIPLY_NV, GL_SCREEN_NV, GL_OVERLAY_NV, GL_DARKEN_NV, GL_LIGHTEN_NV,
    GL_COLORDODGE_NV, GL_COLORBURN_NV, GL_HARDLIGHT_NV, GL_SOFTLIGHT_NV, GL_DIFFERENCE_NV,
    GL_MINUS_NV, GL_MINUS_CLAMPED_NV, GL_EXCLUSION_NV, GL_CONTRAST_NV, GL_INVERT,
    GL_INVERT_RGB_NV, GL_INVERT_OVG_NV, GL_LINEARDODGE_NV, GL_LINEARBURN_NV, GL_VIVIDLIGHT_NV,
    GL_LINEARLIGHT_NV, GL_PINLIGHT_NV, GL_HARDMIX_NV, GL_RED_NV, GL_GREEN_NV,
    GL_BLUE_NV, GL_HSL_HUE_NV, GL_HSL_SATURATION_NV, GL_HSL_COLOR_NV, GL_HSL_LUMINOSITY_NV,
};

// The row is the value of texture::Target, so the order must follow that enumeration.
// texture_target goes from row to value and nvn_target searches from value to row, which needs
// each value to stand here once.
constexpr GLenum texture_targets[] = {
    GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY,
    GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_RECTANGLE,
    GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER,
};
// clang-format on

// Blend factors come in runs.
struct FactorRun {
    // Both ends belong to the run.
    unsigned first, last;
    GLenum first_factor;
};
// Within a run OpenGL's values must be consecutive: factor 11 is 8 past GL_SRC_COLOR, which is
// GL_SRC_ALPHA_SATURATE. GL_SRC1_ALPHA and its inverse have a run each because their values are
// not neighbours.
constexpr FactorRun factor_runs[] = {
    {1, 1, GL_ZERO},
    {3, 11, GL_SRC_COLOR},
    {16, 17, GL_SRC1_COLOR},
    {18, 18, GL_SRC1_ALPHA},
    {19, 19, GL_ONE_MINUS_SRC1_ALPHA},
    {97, 100, GL_CONSTANT_COLOR},
};

using enum VertexFormat::Kind;

constexpr VertexFormat component_types[texture::component_type_count] = {
    {GL_UNSIGNED_BYTE, normalized},
    {GL_BYTE, normalized},
    {GL_UNSIGNED_BYTE, integer},
    {GL_BYTE, integer},
    {GL_HALF_FLOAT, scaled},
    {GL_UNSIGNED_SHORT, normalized},
    {GL_SHORT, normalized},
    {GL_UNSIGNED_SHORT, integer},
    {GL_SHORT, integer},
    {GL_FLOAT, scaled},
    {GL_UNSIGNED_INT, integer},
    {GL_INT, integer},
};

// Six types with one to four components take 24 numbers, 81 to 104, and so end just before the
// packed formats at 105.
constexpr unsigned first_scaled_format = 81;
constexpr VertexFormat scaled_types[] = {
    {GL_UNSIGNED_BYTE, scaled}, {GL_BYTE, scaled},         {GL_UNSIGNED_SHORT, scaled},
    {GL_SHORT, scaled},         {GL_UNSIGNED_INT, scaled}, {GL_INT, scaled},
};

constexpr std::pair<unsigned, VertexFormat> packed_formats[] = {
    {61, {GL_UNSIGNED_INT_2_10_10_10_REV, normalized}},
    {62, {GL_UNSIGNED_INT_2_10_10_10_REV, integer}},
    {105, {GL_INT_2_10_10_10_REV, normalized}},
    {106, {GL_INT_2_10_10_10_REV, integer}},
    {107, {GL_UNSIGNED_INT_2_10_10_10_REV, scaled}},
    {108, {GL_INT_2_10_10_10_REV, scaled}},
};

// Formats run through all the types with one component, then with two, and so on up to four.
std::optional<VertexFormat> in_runs(std::span<const VertexFormat> types, unsigned index) {
    // A number below the first format has wrapped to a huge index and ends here too, so callers
    // may subtract without checking first.
    if (index >= 4 * types.size())
        return std::nullopt;
    VertexFormat format = types[index % types.size()];
    // Format 88 is index 7 among the six scaled types: 7 % 6 picks GL_BYTE, and 7 / 6 + 1 gives
    // two components.
    format.components = index / types.size() + 1;
    return format;
}

}  // namespace

// Relies on NVN's comparisons standing in OpenGL's order from never to always, so that the offset
// carries over.
GLenum comparison(unsigned function) {
    return function >= compare_never && function <= compare_always
               ? GL_NEVER + function - compare_never
               : GL_ALWAYS;
}

// 0 and 1 both keep the value, 8 is GL_DECR_WRAP, and from 9 on the value is kept again.
GLenum stencil_operation(unsigned operation) {
    return row_or<GLenum>({GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT,
                           GL_INCR_WRAP, GL_DECR_WRAP},
                          operation, GL_KEEP);
}

GLenum blend_factor(unsigned factor) {
    for (const FactorRun& run : factor_runs) {
        if (factor >= run.first && factor <= run.last)
            return run.first_factor + factor - run.first;
    }
    // Factor 2 lies in no run and gets its GL_ONE here, as do numbers in the gaps, such as 12.
    return GL_ONE;
}

GLenum blend_equation(unsigned equation) {
    return row_or<GLenum>(
        {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX},
        equation, GL_FUNC_ADD);
}

std::optional<GLenum> advanced_blend_equation(unsigned mode) {
    // Mode 0 would wrap to a huge row below, so it is refused along with those past the table.
    // Modes 1 to 5 give GL_ZERO, 6 gives GL_SRC_NV and 50, the last, GL_HSL_LUMINOSITY_NV.
    if (mode == 0 || mode > std::size(advanced_equations))
        return std::nullopt;
    return advanced_equations[mode - 1];
}

GLenum polygon_mode(unsigned mode) { return row_or<GLenum>({GL_POINT, GL_LINE}, mode, GL_FILL); }

// The game's number is passed on as it is, from 0 (GL_POINTS) to 14 (GL_PATCHES).
GLenum primitive_mode(unsigned mode) { return mode <= GL_PATCHES ? mode : GL_TRIANGLES; }

// Only the plain and the array 2D targets change with the sample count; for the others it is
// ignored.
GLenum texture_target(texture::Target target, int samples) {
    if (samples > 1 && target == texture::Target::tex_2d)
        return GL_TEXTURE_2D_MULTISAMPLE;
    if (samples > 1 && target == texture::Target::array_2d)
        return GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    return row_or(texture_targets, std::to_underlying(target), GL_TEXTURE_2D);
}

texture::Target nvn_target(GLenum target) {
    // For a value that is not in the table, find returns the end, which makes 11; texture_target
    // turns that number into GL_TEXTURE_2D.
    return texture::Target(std::ranges::find(texture_targets, target) - texture_targets);
}

GLenum swizzle_source(unsigned source) {
    return row_or<GLenum>({GL_ZERO, GL_ONE, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, source, GL_ZERO);
}

GLenum min_filter(unsigned filter) {
    return row_or<GLenum>(
        {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
         GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
        filter, GL_LINEAR);
}

GLenum wrap_mode(unsigned mode) {
    constexpr GLenum modes[] = {GL_CLAMP,
                                GL_REPEAT,
                                GL_MIRROR_CLAMP_EXT,
                                GL_MIRROR_CLAMP_TO_EDGE,
                                GL_MIRROR_CLAMP_TO_BORDER_EXT,
                                GL_CLAMP_TO_BORDER,
                                GL_MIRRORED_REPEAT,
                                GL_CLAMP_TO_EDGE};
    // A remainder instead of a default keeps the row in range: mode 9 becomes 1, GL_REPEAT.
    return modes[mode % std::size(modes)];
}

// Rows 0 and 9 hold 0 as well, so those counters get the same answer as one past 14.
GLenum query_target(unsigned counter) {
    return row_or<GLenum>({0, GL_SAMPLES_PASSED, GL_VERTICES_SUBMITTED, GL_PRIMITIVES_SUBMITTED,
                           GL_VERTEX_SHADER_INVOCATIONS, GL_TESS_CONTROL_SHADER_PATCHES,
                           GL_TESS_EVALUATION_SHADER_INVOCATIONS, GL_GEOMETRY_SHADER_INVOCATIONS,
                           GL_FRAGMENT_SHADER_INVOCATIONS, 0, GL_GEOMETRY_SHADER_PRIMITIVES_EMITTED,
                           GL_CLIPPING_INPUT_PRIMITIVES, GL_CLIPPING_OUTPUT_PRIMITIVES,
                           GL_PRIMITIVES_GENERATED, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN},
                          counter, 0);
}

IndexType index_type(unsigned type) {
    constexpr IndexType types[] = {
        {GL_UNSIGNED_BYTE, 1}, {GL_UNSIGNED_SHORT, 2}, {GL_UNSIGNED_INT, 4}};
    // An unknown type counts as 16-bit indices.
    return row_or(types, type, types[1]);
}

std::optional<VertexFormat> nvn_gl_vertex_format(unsigned format) {
    // Format 0 wraps in the subtraction, matches none of the runs and goes on to the checks below.
    if (const auto plain = in_runs(component_types, format - 1))
        return plain;
    if (const auto converted = in_runs(scaled_types, format - first_scaled_format))
        return converted;
    // Here the distance from the first format is the component type itself; components keeps its
    // default of 4.
    if (format >= texture::first_rgbx_format && format < texture::first_astc_format)
        return component_types[format - texture::first_rgbx_format];
    for (const auto& [number, packed] : packed_formats) {
        if (number == format)
            return packed;
    }
    return std::nullopt;
}

}  // namespace ks::gfx::gl
