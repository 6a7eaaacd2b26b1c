/*
 * Translates a draw's numeric vertex formats, attributes and streams into Vulkan's vertex input
 * descriptions. Formats go through two tables and a switch; the masks from attribute_masks tell
 * vertex_input_build which kind of constant to give an attribute that cannot read a stream.
 * Bindings are numbered in the order in which attributes first need them, with the constant one
 * last. The finished description can then be turned into a VertexLayout for a pipeline with fixed
 * vertex input.
 */
#include "gfx/vulkan/replay/draws/vertex_input.h"

#include <algorithm>

#include "base/bit_set.h"

namespace ks::gfx::vk {
namespace {

// The twelve component types of formats 1 to 48 and 109 to 120, with their Vulkan formats for one
// to four components.
constexpr VkFormat typed_formats[12][4] = {
    {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
    {VK_FORMAT_R8_SNORM, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8B8_SNORM, VK_FORMAT_R8G8B8A8_SNORM},
    {VK_FORMAT_R8_UINT, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8B8_UINT, VK_FORMAT_R8G8B8A8_UINT},
    {VK_FORMAT_R8_SINT, VK_FORMAT_R8G8_SINT, VK_FORMAT_R8G8B8_SINT, VK_FORMAT_R8G8B8A8_SINT},
    {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16B16_SFLOAT,
     VK_FORMAT_R16G16B16A16_SFLOAT},
    {VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16_UNORM,
     VK_FORMAT_R16G16B16A16_UNORM},
    {VK_FORMAT_R16_SNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16B16_SNORM,
     VK_FORMAT_R16G16B16A16_SNORM},
    {VK_FORMAT_R16_UINT, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16B16_UINT,
     VK_FORMAT_R16G16B16A16_UINT},
    {VK_FORMAT_R16_SINT, VK_FORMAT_R16G16_SINT, VK_FORMAT_R16G16B16_SINT,
     VK_FORMAT_R16G16B16A16_SINT},
    {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT,
     VK_FORMAT_R32G32B32A32_SFLOAT},
    {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT,
     VK_FORMAT_R32G32B32A32_UINT},
    {VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32B32_SINT,
     VK_FORMAT_R32G32B32A32_SINT},
};

// Formats 81 to 104: 8- and 16-bit scaled integers for one to four components; the 32-bit ones
// have no Vulkan format.
constexpr VkFormat scaled_formats[6][4] = {
    {VK_FORMAT_R8_USCALED, VK_FORMAT_R8G8_USCALED, VK_FORMAT_R8G8B8_USCALED,
     VK_FORMAT_R8G8B8A8_USCALED},
    {VK_FORMAT_R8_SSCALED, VK_FORMAT_R8G8_SSCALED, VK_FORMAT_R8G8B8_SSCALED,
     VK_FORMAT_R8G8B8A8_SSCALED},
    {VK_FORMAT_R16_USCALED, VK_FORMAT_R16G16_USCALED, VK_FORMAT_R16G16B16_USCALED,
     VK_FORMAT_R16G16B16A16_USCALED},
    {VK_FORMAT_R16_SSCALED, VK_FORMAT_R16G16_SSCALED, VK_FORMAT_R16G16B16_SSCALED,
     VK_FORMAT_R16G16B16A16_SSCALED},
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
    {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
};

// The position of a format among the twelve types, or -1.
int type_position(std::uint32_t format) {
    // The twelve types repeat for each component count, so the remainder gives the type: format 27
    // gives 26 % 12 = 2, the 8-bit unsigned integers.
    if (format >= 1 && format <= 48)
        return int((format - 1) % 12);
    if (format >= 109 && format <= 120)
        return int(format - 109);
    // Scaled and packed formats end here too, so a caller that cares about packed integers must
    // test their numbers itself.
    return -1;
}

}  // namespace

VkFormat vertex_format_vk(std::uint32_t format) {
    // The remainder picks the type and the quotient the component count: format 30 gives row 29 %
    // 12 = 5 and column 29 / 12 = 2, VK_FORMAT_R16G16B16_UNORM.
    if (format >= 1 && format <= 48)
        return typed_formats[(format - 1) % 12][(format - 1) / 12];
    if (format >= 109 && format <= 120)
        return typed_formats[format - 109][3];
    // Six types to a round here: 95 gives row 14 % 6 = 2 and column 14 / 6 = 2,
    // VK_FORMAT_R16G16B16_USCALED, while 85 lands in row 4 and comes back undefined.
    if (format >= 81 && format <= 104)
        return scaled_formats[(format - 81) % 6][(format - 81) / 6];
    switch (format) {
    case 61: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case 62: return VK_FORMAT_A2B10G10R10_UINT_PACK32;
    case 105: return VK_FORMAT_A2B10G10R10_SNORM_PACK32;
    case 106: return VK_FORMAT_A2B10G10R10_SINT_PACK32;
    case 107: return VK_FORMAT_A2B10G10R10_USCALED_PACK32;
    case 108: return VK_FORMAT_A2B10G10R10_SSCALED_PACK32;
    default: return VK_FORMAT_UNDEFINED;
    }
}

AttributeMasks attribute_masks(std::span<const VertexAttribState> attributes) {
    AttributeMasks masks;
    for (std::uint32_t j = 0; j < attributes.size() && j < most_attributes; ++j) {
        const std::uint32_t format = attributes[j].format;
        if (format == 0)
            continue;
        // A stream number out of range sets no bit; shifting by 32 or more would be undefined.
        masks.streams |= attributes[j].stream < most_streams ? 1u << attributes[j].stream : 0;
        const int position = type_position(format);
        // These positions are the integer rows of typed_formats, so reordering that table means
        // changing them too. Scaled formats stay out, because the shader reads them as floats.
        const bool integer = position == 2 || position == 3 || position == 7 || position == 8 ||
                             position == 10 || position == 11 || format == 62 || format == 106;
        const bool is_signed = position == 3 || position == 8 || position == 11 || format == 106;
        masks.integer |= integer ? 1u << j : 0;
        masks.is_signed |= is_signed ? 1u << j : 0;
    }
    return masks;
}

VertexInputDescription vertex_input_build(std::span<const VertexAttribState> attributes,
                                          std::span<const VertexStreamState> streams,
                                          std::uint32_t bound, const AttributeMasks& masks,
                                          std::uint32_t offset_limit) {
    VertexInputDescription description;
    std::uint32_t& count = description.binding_count;
    // Finds the binding for a stream and start offset, or appends one, so attributes with the same
    // pair share it. An attribute adds at most one, and the constant binding exists only if some
    // attribute reads no stream, so the count stays within the arrays.
    const auto binding_of = [&](std::int32_t stream, std::uint32_t offset) {
        for (std::uint32_t b = 0; b < count; ++b)
            if (description.sources[b].stream == stream && description.sources[b].offset == offset)
                return b;
        const std::uint32_t b = count++;
        description.sources[b] = {stream, offset};
        VkVertexInputBindingDescription2EXT& binding = description.bindings[b];
        // These defaults are the constant binding as it stands: the stride stays 0, so each vertex
        // and instance reads the same bytes.
        binding = {.sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_BINDING_DESCRIPTION_2_EXT,
                   .binding = b,
                   .inputRate = VK_VERTEX_INPUT_RATE_INSTANCE,
                   .divisor = 1};
        if (stream >= 0) {
            const VertexStreamState& state = streams[std::size_t(stream)];
            binding.stride = state.stride;
            binding.inputRate =
                state.divisor != 0 ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX;
            // Vulkan wants a divisor of 1 with the per-vertex rate, so the game's 0 is raised;
            // layout() turns it back into 0.
            binding.divisor = std::max<std::uint32_t>(state.divisor, 1);
        }
        return b;
    };
    std::array<bool, most_attributes> constant{};
    for (std::uint32_t j = 0; j < most_attributes; ++j) {
        // Locations past the end of the span take a default state, so all sixteen get a
        // description.
        const VertexAttribState state = j < attributes.size() ? attributes[j] : VertexAttribState{};
        const VkFormat format = vertex_format_vk(state.format);
        // Only the first such format is kept for the caller; the attribute itself falls through to
        // the constant below.
        if (state.format != 0 && format == VK_FORMAT_UNDEFINED &&
            description.unsupported_format == 0)
            description.unsupported_format = state.format;
        VkVertexInputAttributeDescription2EXT& attribute = description.attributes[j];
        attribute = {.sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_ATTRIBUTE_DESCRIPTION_2_EXT,
                     .location = j};
        if (format != VK_FORMAT_UNDEFINED && state.stream < most_streams &&
            state.stream < streams.size() && (bound >> state.stream & 1)) {
            // With a limit of 2047, an offset of 3000 moves wholly into the binding and leaves 0
            // in the attribute, while 2000 stays in the attribute and shares the stream's binding
            // at 0.
            const std::uint32_t shift = state.offset > offset_limit ? state.offset : 0;
            attribute.binding = binding_of(std::int32_t(state.stream), shift);
            attribute.format = format;
            attribute.offset = state.offset - shift;
            continue;
        }
        constant[j] = true;
        // The constant's format must match the type the shader declares for the input, float,
        // signed or unsigned, hence the masks.
        const bool integer = masks.integer >> j & 1;
        attribute.format = !integer                     ? VK_FORMAT_R32G32B32A32_SFLOAT
                           : (masks.is_signed >> j & 1) ? VK_FORMAT_R32G32B32A32_SINT
                                                        : VK_FORMAT_R32G32B32A32_UINT;
        attribute.offset = integer ? constant_integer_offset : 0;
    }
    // Added after the loop, so that stream bindings take the lower numbers and the constant
    // attributes share a single one.
    if (std::ranges::find(constant, true) != constant.end()) {
        const std::uint32_t b = binding_of(-1, 0);
        for (std::uint32_t j = 0; j < most_attributes; ++j)
            if (constant[j])
                description.attributes[j].binding = b;
    }
    return description;
}

VertexLayout VertexInputDescription::layout(std::uint32_t locations) const {
    VertexLayout layout;
    layout.binding_count = binding_count;
    // Here a divisor of 0 stands for the per-vertex rate, which folds the two Vulkan fields into
    // one.
    for (std::uint32_t b = 0; b < binding_count; ++b)
        layout.bindings[b] = {
            bindings[b].stride,
            bindings[b].inputRate == VK_VERTEX_INPUT_RATE_INSTANCE ? bindings[b].divisor : 0};
    for (std::uint32_t j = 0; j < most_attributes; ++j)
        layout.attributes[layout.attribute_count++] = {
            attributes[j].location, attributes[j].binding, std::uint32_t(attributes[j].format),
            attributes[j].offset};
    return for_locations(layout, locations);
}

}  // namespace ks::gfx::vk
