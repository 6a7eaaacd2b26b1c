/*
 * Finds the GLSL name and type prefix of an image format, either by its OpenGL enum or by the size
 * code of an access, with both lookups searching one table.
 */
#include "gfx/shader/text/image_formats.h"

#include <algorithm>

namespace ks::gfx::shader {
namespace {

// The prefix has to agree with the format, as GLSL rejects, say, rgba8ui on an image type without
// the u.
constexpr ImageFormat formats[] = {
    {"rgba32f", 0x8814, ""},
    {"rgba16f", 0x881a, ""},
    {"rg32f", 0x8230, ""},
    {"rg16f", 0x822f, ""},
    {"r11f_g11f_b10f", 0x8c3a, ""},
    {"r32f", 0x822e, ""},
    {"r16f", 0x822d, ""},
    {"rgba16", 0x805b, ""},
    {"rgb10_a2", 0x8059, ""},
    {"rgba8", 0x8058, ""},
    {"rg16", 0x822c, ""},
    {"rg8", 0x822b, ""},
    {"r16", 0x822a, ""},
    {"r8", 0x8229, ""},
    {"rgba16_snorm", 0x8f9b, ""},
    {"rgba8_snorm", 0x8f97, ""},
    {"rg16_snorm", 0x8f99, ""},
    {"rg8_snorm", 0x8f95, ""},
    {"r16_snorm", 0x8f98, ""},
    {"r8_snorm", 0x8f94, ""},
    {"rgba32ui", 0x8d70, "u"},
    {"rgba16ui", 0x8d76, "u"},
    {"rgb10_a2ui", 0x906f, "u"},
    {"rgba8ui", 0x8d7c, "u"},
    {"rg32ui", 0x823c, "u"},
    {"rg16ui", 0x823a, "u"},
    {"rg8ui", 0x8238, "u"},
    {"r32ui", 0x8236, "u"},
    {"r16ui", 0x8234, "u"},
    {"r8ui", 0x8232, "u"},
    {"rgba32i", 0x8d82, "i"},
    {"rgba16i", 0x8d88, "i"},
    {"rgba8i", 0x8d8e, "i"},
    {"rg32i", 0x823b, "i"},
    {"rg16i", 0x8239, "i"},
    {"rg8i", 0x8237, "i"},
    {"r32i", 0x8235, "i"},
    {"r16i", 0x8233, "i"},
    {"r8i", 0x8231, "i"},
};

// Indexed by the access size: 4 gives r32ui. Each name here must also stand in the table above,
// because the lookup dereferences its result untested.
constexpr std::string_view formats_by_size[] = {"r8ui",  "r8i",    "r16ui",   "r16i",
                                                "r32ui", "rg32ui", "rgba32ui"};

}  // namespace

ImageFormat image_format(std::uint16_t internal_format) {
    // An unknown enum is not an error; the caller sees the empty name and leaves the format out of
    // the declaration.
    const auto found = std::ranges::find(formats, internal_format, &ImageFormat::internal_format);
    return found != std::end(formats) ? *found : ImageFormat{"", internal_format, ""};
}

// The size must be below 7, the length of the list.
ImageFormat sized_image_format(unsigned access_size) {
    return *std::ranges::find(formats, formats_by_size[access_size], &ImageFormat::name);
}

}  // namespace ks::gfx::shader
