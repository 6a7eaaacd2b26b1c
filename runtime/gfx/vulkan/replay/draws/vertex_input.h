// The game's vertex attributes and streams as Vulkan vertex input: attribute masks, the Vulkan
// format of each vertex format, and the binding and attribute descriptions of a draw. Attributes
// without a stream read a constant binding of the null buffer, (0, 0, 0, 1) as floats or integers.
//
// Pure, but for `VertexInput`, which keeps the last description while the state is unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gfx/model/states.h"
#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"

namespace ks::gfx::vk {

inline constexpr std::uint32_t most_attributes = 16;
inline constexpr std::uint32_t most_streams = 16;
// Where the constant binding reads in the null buffer: float (0, 0, 0, 1), then integer.
inline constexpr VkDeviceSize constant_float_offset = 65536;
inline constexpr std::uint32_t constant_integer_offset = 16;

// The Vulkan format of a vertex format, VK_FORMAT_UNDEFINED for none.
VkFormat vertex_format_vk(std::uint32_t format);

struct AttributeMasks {
    std::uint32_t integer = 0;    // read as integers
    std::uint32_t is_signed = 0;  // of those, signed
    std::uint32_t streams = 0;    // streams that some attribute reads

    bool operator==(const AttributeMasks&) const = default;
};
AttributeMasks attribute_masks(std::span<const VertexAttribState> attributes);

// A binding reads a stream from an offset: an attribute whose offset lies beyond what the device
// takes in a description gets a binding of its own, which starts at that offset.
struct InputBinding {
    std::int32_t stream = -1;  // -1 for the constant binding
    std::uint32_t offset = 0;  // added to the stream's buffer offset
};

struct VertexInputDescription {
    std::uint32_t binding_count = 0;
    std::array<VkVertexInputBindingDescription2EXT, most_streams + 1> bindings{};
    std::array<VkVertexInputAttributeDescription2EXT, most_attributes> attributes{};
    std::array<InputBinding, most_streams + 1> sources{};
    std::uint32_t unsupported_format = 0;  // the first vertex format without a Vulkan format

    // The layout that a device without dynamic vertex input bakes into the pipeline: the
    // attributes at the locations the vertex stage reads.
    VertexLayout layout(std::uint32_t locations = ~0u) const;
};

// `bound`: the streams that have a buffer. `offset_limit`: the device's largest attribute offset.
VertexInputDescription vertex_input_build(std::span<const VertexAttribState> attributes,
                                          std::span<const VertexStreamState> streams,
                                          std::uint32_t bound, const AttributeMasks& masks,
                                          std::uint32_t offset_limit);

}  // namespace ks::gfx::vk
