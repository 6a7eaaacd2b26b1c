/*
 * Supplies GLSL source for a pass-through tessellation control stage, fragment stages that write
 * one constant colour, and a vertex stage that makes a triangle from the vertex index alone. The
 * two functions build their text purely from their arguments, with floats written as bit patterns;
 * the other two sources are fixed strings.
 */
#include "gfx/vulkan/replay/draws/own_stages.h"

#include <fmt/format.h>
#include <bit>
#include <utility>

#include "base/bit_set.h"

namespace ks::gfx::vk {
namespace {

// Exactly the game's value, whatever the text's own rounding would make of it.
std::string exact(float value) {
    // 1.0 becomes uintBitsToFloat(0x3f800000u). Infinities and NaNs, which have no decimal
    // literal, can be written this way too.
    return fmt::format("uintBitsToFloat(0x{:08x}u)", std::bit_cast<std::uint32_t>(value));
}

}  // namespace

std::string default_control_glsl(std::uint32_t vertices, std::uint32_t locations,
                                 const DefaultLevels& levels) {
    // The blocks are those of the translated stages, so that the interfaces match.
    std::string text = fmt::format(
        "#version 450\n"
        "layout(vertices = {}) out;\n"
        "in gl_PerVertex {{ vec4 gl_Position; float gl_PointSize; }} gl_in[gl_MaxPatchVertices];\n"
        "out gl_PerVertex {{ vec4 gl_Position; }} gl_out[];\n",
        vertices);
    // Each set bit is a location: a mask of 0b101 declares in_attr0 and in_attr2 with their
    // outputs, and the loop in main must copy the same set.
    for (const unsigned k : BitSet(locations))
        text += fmt::format(
            "layout(location = {0}) in vec4 in_attr{0}[];\n"
            "layout(location = {0}) out vec4 out_attr{0}[];\n",
            k);
    text +=
        "void main() {\n"
        " gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n";
    for (const unsigned k : BitSet(locations))
        text += fmt::format(" out_attr{0}[gl_InvocationID] = in_attr{0}[gl_InvocationID];\n", k);
    // The levels belong to the patch, not to a vertex, so one invocation writes them.
    text += " if (gl_InvocationID == 0) {\n";
    for (std::size_t i = 0; i < levels.outer.size(); ++i)
        text += fmt::format("  gl_TessLevelOuter[{}] = {};\n", i, exact(levels.outer[i]));
    for (std::size_t i = 0; i < levels.inner.size(); ++i)
        text += fmt::format("  gl_TessLevelInner[{}] = {};\n", i, exact(levels.inner[i]));
    text += " }\n}\n";
    return text;
}

std::string clear_fragment_glsl(std::uint32_t location, ColorKind kind, const ColorBits& value) {
    // The output type has to match the kind of the attachment. The four words are bit patterns in
    // each case: 0xffffffff is -1 as a signed integer.
    const auto [type, word] = kind == ColorKind::floating ? std::pair("vec4", "uintBitsToFloat")
                              : kind == ColorKind::signed_integer ? std::pair("ivec4", "int")
                                                                  : std::pair("uvec4", "uint");
    return fmt::format(
        "#version 450\n"
        "layout(location = {0}) out {1} frag{0};\n"
        "void main() {{ frag{0} = {1}({2}(0x{3:08x}u), {2}(0x{4:08x}u), {2}(0x{5:08x}u), "
        "{2}(0x{6:08x}u)); }}\n",
        location, type, word, value[0], value[1], value[2], value[3]);
}

const char* const magenta_fragment_glsl =
    "#version 450\n"
    "layout(location = 0) out vec4 frag0;\n"
    "void main() { frag0 = vec4(1.0, 0.0, 1.0, 1.0); }\n";

// Indices 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3): one triangle covering the whole viewport
// at depth 0, with no vertex buffer bound.
const char* const stencil_clear_vertex_glsl =
    "#version 460\nvoid main() { gl_Position = vec4(vec2((gl_VertexIndex << 1) & 2, "
    "gl_VertexIndex & 2) * 2.0 - 1.0, 0.0, 1.0); }\n";

}  // namespace ks::gfx::vk
