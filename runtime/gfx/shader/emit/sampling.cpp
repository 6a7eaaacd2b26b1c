/*
 * Builds the GLSL for texture samples, fetches and gathers from a TextureAccess, whose text
 * members are pasted in as they are, an empty one meaning the argument is absent. The sampler and
 * the coordinates are made first, a call is assembled around them, and a write function stores the
 * answer in the emitted local tv, which result_bits reads afterwards. In the Vulkan dialect
 * samplers are named bindings recorded in e.used(); in the other they are built from handles in
 * c2, and sample and fetch offsets come in two versions to choose from.
 */
#include "gfx/shader/emit/sampling.h"

#include <fmt/format.h>

#include <utility>

namespace ks::gfx::shader {
namespace {

// "u" or "i" for a unit that holds integers.
std::string_view type_prefix(const Emitter& e, unsigned unit, bool depth_compare) {
    // Depth comparison wins over the integer masks, since GLSL has no integer shadow samplers.
    const mx_stage_input& input = e.program().input();
    if (depth_compare || !has_bit(input.tex_int_mask, unit))
        return "";
    return has_bit(input.tex_signed_mask, unit) ? "i" : "u";
}

std::string_view type_prefix(const Emitter& e, const TextureAccess& access) {
    return type_prefix(e, access.unit, !access.reference.empty());
}

std::string sampler_of(Emitter& e, const TextureAccess& access) {
    std::string_view name = type_name(access.type);
    // GLSL has multisample samplers only for 2D and 2D array textures, so the name is replaced
    // outright.
    if (access.multisample)
        name = is_array(access.type) ? "2DMSArray" : "2DMS";
    return mx_sampler_decl(e, access.unit, name, !access.reference.empty());
}

// A single part is returned bare because GLSL has no one-component vector type. The list must not
// be empty.
std::string vector_of(std::string_view prefix, const std::vector<std::string>& parts) {
    if (parts.size() == 1)
        return parts[0];
    return fmt::format("{}vec{}({})", prefix, parts.size(), fmt::join(parts, ", "));
}

enum class Number { real, integer };

std::vector<std::string> axes_of(Emitter& e, TextureType type, const Position& position,
                                 Number number) {
    std::vector<std::string> parts;
    for (const unsigned source : std::span(position.axes).first(axis_count(type)))
        parts.push_back(number == Number::real ? e.float_reg(source) : e.int_reg(source));
    return parts;
}

std::string coordinates(Emitter& e, const TextureAccess& access, Number number) {
    const bool real = number == Number::real;
    std::vector<std::string> parts = axes_of(e, access.type, access.position, number);
    // The layer comes last and only its low 16 bits count: a register holding 0x00030002 selects
    // layer 2.
    if (is_array(access.type))
        parts.push_back(
            fmt::format("{}({} & 0xffffu)", real ? "float" : "int", e.reg(access.position.layer)));
    return vector_of(when(!real, "i"), parts);
}

// A call with those of the arguments that are not empty.
std::string call(std::string_view function, std::initializer_list<std::string_view> arguments) {
    std::string text(function);
    // The opening bracket is the first separator and commas follow, so at least one argument must
    // be non-empty for the brackets to balance.
    std::string_view separator = "(";
    for (const std::string_view argument : arguments) {
        if (!argument.empty())
            text.append(std::exchange(separator, ", ")).append(argument);
    }
    return text + ")";
}

// Whether an offset is an argument of the call or is added to the coordinates.
enum class Offset { passed, folded };

void write_call(Emitter& e, const TextureAccess& access,
                std::string (*make_call)(Emitter&, const TextureAccess&, Offset)) {
    // The folded version works without a constant offset, so it is built in every case. Outside
    // Vulkan an offset adds the passed version, and mx_offset receives both. make_call then runs
    // twice, so whatever it records must bear repeating.
    std::string value = make_call(e, access, Offset::folded);
    if (!access.offset.empty() && !e.program().vulkan()) {
        e.used().offset_choice = true;
        value = call("mx_offset", {make_call(e, access, Offset::passed), value});
    }
    if (access.reference.empty())
        e.mx_append("{}vec4 tv = {};", type_prefix(e, access), value);
    else
        e.mx_append("float sv = {}; vec4 tv = vec4(sv, sv, sv, 1.0);", value);
}

// What textureSize answers. Mesa's OpenGL over Vulkan crashes when asked about a bindless texture,
// so that dialect reads the size from where the renderer left it.
std::string level_size(const Emitter& e, const TextureAccess& access, std::string_view sampler) {
    const std::string level = access.lod.empty() ? "0" : "int(" + access.lod + ")";
    if (e.program().vulkan())
        return fmt::format("textureSize({}, {})", sampler, level);
    // Three consecutive words of c2 hold the size of level 0. Each level halves it and the result
    // never drops below 1: at level 3 a width of 256 gives 32, and a width of 4 gives 1 instead of
    // 0. The clamp keeps the shift count within range.
    const unsigned word = mx_texture_size_word(access.unit);
    return fmt::format("max(ivec3(c2[{}u], c2[{}u], c2[{}u]) >> clamp({}, 0, 15), 1)", word,
                       word + 1, word + 2, level);
}

// The offset in units of the whole texture, with 0 for the layer.
std::string normalised_offset(const TextureAccess& access, std::string_view size) {
    const std::string& offset = access.offset;
    // The size may have more components than the texture has axes; the constructors take the
    // leading ones. An offset of 1 in a level 256 texels wide becomes 1/256.
    switch (access.type) {
    case TextureType::d1: return fmt::format("float({}) / float({})", offset, size);
    case TextureType::d1_array:
        return fmt::format("vec2(float({}) / float({}.x), 0.0)", offset, size);
    case TextureType::d2: return fmt::format("vec2({}) / vec2({})", offset, size);
    case TextureType::d2_array:
        return fmt::format("vec3(vec2({}) / vec2({}.xy), 0.0)", offset, size);
    default: return fmt::format("vec3({}) / vec3({})", offset, size);
    }
}

constexpr const char* shadow_lod_function = "mx_shadow_lod";  // also takes the width

std::string sample_function(Emitter& e, const TextureAccess& access, bool with_offset) {
    const bool at_level = !access.lod.empty();
    // Core GLSL has no textureLod for shadow samplers of 2D arrays or cubes, and no bias for
    // shadow 2D arrays. Outside Vulkan these cases go to helper functions, but only in the version
    // without a passed offset.
    const bool needs_extension = access.type == TextureType::d2_array
                                     ? at_level || !access.bias.empty()
                                     : at_level && is_cube(access.type);
    if (!e.program().vulkan() && !access.reference.empty() && needs_extension && !with_offset) {
        e.used().shadow_lod = true;
        return at_level ? shadow_lod_function : "mx_shadow_bias";
    }
    // The suffixes must stay in this order to spell GLSL's names, such as textureLodOffset or
    // textureGradOffset.
    return fmt::format("texture{}{}{}", when(at_level, "Lod"),
                       when(!access.gradients.empty(), "Grad"), when(with_offset, "Offset"));
}

std::string sample_call(Emitter& e, const TextureAccess& access, Offset mode) {
    const std::string sampler = sampler_of(e, access);
    std::string where = coordinates(e, access, Number::real);
    // Sampling coordinates run from 0 to 1 across the texture, so a texel offset has to be divided
    // by the level's size before it is added.
    if (mode == Offset::folded && !access.offset.empty())
        where = fmt::format("({} + {})", where,
                            normalised_offset(access, level_size(e, access, sampler)));

    // The reference is one more coordinate, at least the third, unless there is no room for it.
    if (!access.reference.empty()) {
        // A cube array already fills four components, so its reference becomes a separate
        // argument. A 1D texture gets an unused 0.0 in the middle, as sampler1DShadow takes a
        // vec3. With two or three components the reference is simply appended.
        const unsigned count = axis_count(access.type) + is_array(access.type);
        if (count == 4)
            where = fmt::format("{}, {}", where, access.reference);
        else if (count == 1)
            where = fmt::format("vec3({}, 0.0, {})", where, access.reference);
        else
            where = fmt::format("vec{}({}, {})", count + 1, where, access.reference);
    }

    const bool passed = mode == Offset::passed;
    const std::string function = sample_function(e, access, passed);
    // Only the level helper takes the width; for other functions the string stays empty and call()
    // drops it.
    const std::string width = function == shadow_lod_function
                                  ? fmt::format("c2[{}u]", mx_texture_size_word(access.unit))
                                  : "";
    // The order is GLSL's: the offset follows the level or gradients but precedes the bias.
    return call(function, {sampler, where, access.lod, access.gradients,
                           when(passed, access.offset), access.bias, width});
}

std::string fetch_call(Emitter& e, const TextureAccess& access, Offset mode) {
    const std::string sampler = sampler_of(e, access);
    std::string where = coordinates(e, access, Number::integer);
    if (mode == Offset::passed)
        return call("texelFetchOffset", {sampler, where, access.lod, access.offset});

    // Fetch coordinates are whole texels, so the offset is added without scaling. An array's
    // offset is padded with 0 to leave the layer unchanged.
    if (!access.offset.empty() && is_array(access.type))
        where =
            fmt::format("({} + ivec{}({}, 0))", where, axis_count(access.type) + 1, access.offset);
    else if (!access.offset.empty() && access.short_form)
        where = fmt::format("{} + {}", where, access.offset);
    else if (!access.offset.empty())
        where = fmt::format("({} + {})", where, access.offset);
    // When rendering is scaled, mx_tf is given the coordinate with two sizes: that of the texture
    // actually bound, from textureSize, and the one recorded in c2.
    if (e.program().is_scaled() && access.type == TextureType::d2 && !access.multisample) {
        e.used().scaled_fetch = true;
        const unsigned size = mx_texture_size_word(access.unit);
        where = fmt::format("mx_tf({}, textureSize({}, 0), c2[{}u], c2[{}u])", where, sampler, size,
                            size + 1);
    }
    return call("texelFetch", {sampler, where, access.lod});
}

std::string gather_call(Emitter& e, const TextureAccess& access, unsigned component) {
    // GLSL's depth gathers take a reference and no component, so the component is passed only when
    // there is no reference.
    return call(access.offset.empty() ? "textureGather" : "textureGatherOffset",
                {sampler_of(e, access), coordinates(e, access, Number::real), access.reference,
                 access.offset, when(access.reference.empty(), std::to_string(component))});
}

std::string signed_fields(Emitter& e, unsigned source, OffsetFields fields, unsigned count) {
    std::vector<std::string> parts;
    for (unsigned k = 0; k < count; ++k) {
        // Extracting from a signed register extends each field's sign. With low 0, stride 8 and
        // width 6, two fields occupy bits 0 to 5 and 8 to 13, and a field of 0x3f reads as -1.
        parts.push_back(fmt::format("bitfieldExtract({}, {}, {})", e.int_reg(source),
                                    fields.low + k * fields.stride, fields.width));
    }
    return vector_of("i", parts);
}

// Gives each pair of unit and type one binding and returns early when the pair is already
// recorded. A unit may have two types, for instance plain and shadow: the first is bound at base +
// unit, the second mx_second_sampler_offset higher. A third is refused, having no binding left.
void bind_sampler(Emitter& e, unsigned unit, const std::string& type, bool depth_compare) {
    unsigned other_types = 0;
    for (const TextureBinding& sampler : e.used().samplers) {
        if (sampler.unit == unit && sampler.type == type)
            return;
        other_types += sampler.unit == unit;
    }
    if (other_types == 2) {
        return e.mx_fail("texture unit with three sampler types",
                         "texture unit {} is used with more than two sampler types ({})", unit,
                         type);
    }
    const unsigned binding =
        e.program().input().tex_binding_base + unit + other_types * mx_second_sampler_offset;
    e.used().samplers.push_back({static_cast<std::uint8_t>(unit), depth_compare,
                                 static_cast<std::uint16_t>(binding), type});
}

}  // namespace

std::optional<unsigned> texture_unit(Emitter& e, Instruction i) {
    const unsigned word = i[field::handle_word];
    // Handles take two words each. A word below the first handle wraps to a huge unit and fails
    // the range test, and a word in the middle of a handle fails the comparison that converts the
    // unit back.
    const unsigned unit = (word - mx_texture_handle_word(0)) / 2;
    if (unit >= mx_texture_unit_count || word != mx_texture_handle_word(unit)) {
        e.mx_fail("texture handle", "texture handle at constant buffer word {}", word);
        return std::nullopt;
    }
    e.used().texture_units |= 1u << unit;
    e.used().constant_buffers |= 1u << mx_texture_buffer;
    return unit;
}

std::string_view type_name(TextureType type) {
    // Indexed by the enum's value, so the order has to match TextureType; the empty name at index
    // 5 fills a gap.
    constexpr std::string_view names[] = {"1D", "1DArray", "2D",   "2DArray",
                                          "3D", "",        "Cube", "CubeArray"};
    return names[static_cast<unsigned>(type)];
}

std::string mx_sampler_decl(Emitter& e, unsigned unit, std::string_view type_name,
                            bool depth_compare) {
    const std::string type = fmt::format("{}sampler{}{}", type_prefix(e, unit, depth_compare),
                                         type_name, when(depth_compare, "Shadow"));
    if (!e.program().vulkan()) {
        // Builds a bindless sampler in place from the two words of its handle, so nothing is
        // recorded for binding.
        const unsigned handle = mx_texture_handle_word(unit);
        return fmt::format("{}(uvec2(c2[{}u], c2[{}u]))", type, handle, handle + 1);
    }
    bind_sampler(e, unit, type, depth_compare);
    // The type is part of the name, so the two samplers a unit may have don't clash:
    // mx_t3_sampler2D and mx_t3_sampler2DShadow.
    return fmt::format("mx_t{}_{}", unit, type);
}

std::string float_axes(Emitter& e, TextureType type, const Position& position) {
    return vector_of("", axes_of(e, type, position, Number::real));
}

std::string offset_vector(Emitter& e, TextureType type, unsigned source, OffsetFields fields) {
    // GLSL has no offsets for cube textures. The failure is only reported here, and the caller
    // still gets a vector back.
    if (is_cube(type))
        e.mx_fail("texture offset", "offset on a cube texture");
    return signed_fields(e, source, fields, axis_count(type));
}

void write_sample(Emitter& e, const TextureAccess& access) { write_call(e, access, sample_call); }

void write_fetch(Emitter& e, const TextureAccess& access) { write_call(e, access, fetch_call); }

// Doesn't go through write_call: the offset always stays an argument, with no folded version
// beside it.
void write_gather(Emitter& e, const TextureAccess& access, unsigned component) {
    e.mx_append("{}vec4 tv = {};", type_prefix(e, access), gather_call(e, access, component));
}

// GLSL wants constants for four offsets at once. A gather's last component is the texel at its
// offset.
void write_scattered_gather(Emitter& e, TextureAccess access, unsigned component,
                            unsigned offsets) {
    // Two consecutive registers hold four signed fields each, which makes two x, y pairs per
    // register.
    e.mx_append("ivec4 o1 = {}; ivec4 o2 = {}; {}vec4 tv;",
                signed_fields(e, offsets, gather_offsets, 4),
                signed_fields(e, offsets + 1, gather_offsets, 4), type_prefix(e, access));
    unsigned k = 0;
    // Each texel takes a gather of its own. access was passed by value, so replacing its offset
    // doesn't affect the caller.
    for (const char* offset : {"o1.xy", "o1.zw", "o2.xy", "o2.zw"}) {
        access.offset = offset;
        e.mx_append(" tv[{}] = {}.w;", k++, gather_call(e, access, component));
    }
}

// tv holds floats when the prefix is empty and goes through U; integer texels need only uint(),
// which keeps the bits, so -1 becomes 0xffffffff.
std::string result_bits(Emitter& e, const TextureAccess& access, unsigned component) {
    return fmt::format("{}(tv[{}])", type_prefix(e, access).empty() ? "U" : "uint", component);
}

}  // namespace ks::gfx::shader
