/*
 * Checks how guest vertex state becomes Vulkan vertex input. One test maps format numbers to
 * VkFormat values; the others build bindings and attributes from an attribute list, the stream
 * states and a mask of bound streams. An attribute that cannot read a stream is pointed at one
 * shared constant binding, so each location stays defined.
 */
#include <gtest/gtest.h>

#include "gfx/vulkan/replay/draws/vertex_input.h"

namespace ks::gfx::vk {
namespace {

TEST(VertexFormats, EachGroupMapsToTheVulkanFormatOfItsComponentsAndType) {
    // The rows sit mostly at the edges of groups. The first groups advance by 12 per added
    // component, as from 1 (R8) to 13 (R8G8), and the scaled ones by 6, as from 81 to 87. 118 and
    // 120 give the same formats as 46 and 48, which lie 72 lower.
    const std::pair<std::uint32_t, VkFormat> rows[] = {
        {0, VK_FORMAT_UNDEFINED},
        {1, VK_FORMAT_R8_UNORM},
        {5, VK_FORMAT_R16_SFLOAT},
        {10, VK_FORMAT_R32_SFLOAT},
        {12, VK_FORMAT_R32_SINT},
        {13, VK_FORMAT_R8G8_UNORM},
        {27, VK_FORMAT_R8G8B8_UINT},
        {46, VK_FORMAT_R32G32B32A32_SFLOAT},
        {48, VK_FORMAT_R32G32B32A32_SINT},
        {49, VK_FORMAT_UNDEFINED},
        {61, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
        {62, VK_FORMAT_A2B10G10R10_UINT_PACK32},
        {81, VK_FORMAT_R8_USCALED},
        {84, VK_FORMAT_R16_SSCALED},
        {85, VK_FORMAT_UNDEFINED},  // 32-bit scaled
        {86, VK_FORMAT_UNDEFINED},
        {87, VK_FORMAT_R8G8_USCALED},
        {102, VK_FORMAT_R16G16B16A16_SSCALED},
        {104, VK_FORMAT_UNDEFINED},
        {105, VK_FORMAT_A2B10G10R10_SNORM_PACK32},
        {106, VK_FORMAT_A2B10G10R10_SINT_PACK32},
        {107, VK_FORMAT_A2B10G10R10_USCALED_PACK32},
        {108, VK_FORMAT_A2B10G10R10_SSCALED_PACK32},
        {109, VK_FORMAT_R8G8B8A8_UNORM},
        {118, VK_FORMAT_R32G32B32A32_SFLOAT},
        {120, VK_FORMAT_R32G32B32A32_SINT},
        {121, VK_FORMAT_UNDEFINED},
        {255, VK_FORMAT_UNDEFINED},
    };
    for (const auto& [format, vulkan] : rows)
        EXPECT_EQ(vertex_format_vk(format), vulkan) << format;
}

VertexAttribState attribute(std::uint32_t format, std::uint32_t stream, std::uint32_t offset) {
    return {.format = format, .stream = stream, .offset = offset};
}

TEST(VertexInputBuild, StreamsBindOnceInTheOrderMetAndTheRestReadOneConstantBinding) {
    std::array<VertexStreamState, most_streams> streams{};
    streams[2] = {.stride = 24, .divisor = 0};
    streams[5] = {.stride = 8, .divisor = 3};
    streams[6] = {.stride = 12, .divisor = 0};  // no buffer bound
    const VertexAttribState attributes[] = {
        attribute(37, 5, 0),   // 0: stream 5, per instance
        attribute(34, 2, 12),  // 1: stream 2
        attribute(0, 2, 0),    // 2: off
        attribute(85, 2, 0),   // 3: 32-bit scaled, no Vulkan format
        attribute(11, 16, 0),  // 4: no stream, integer
        attribute(12, 6, 0),   // 5: unbound stream, signed integer
        attribute(46, 2, 0),   // 6: stream 2 again
    };
    const AttributeMasks masks = attribute_masks(attributes);
    // Stream 6 has a stride but no bit here, so attribute 5 must fall back to the constant
    // binding.
    const std::uint32_t bound = 1u << 2 | 1u << 5;
    const VertexInputDescription input =
        vertex_input_build(attributes, streams, bound, masks, 2047);

    // Attribute 0 meets stream 5 first, so that becomes binding 0, and attribute 1 makes stream 2
    // binding 1. Attribute 6 reuses binding 1, and the constant binding comes last.
    ASSERT_EQ(input.binding_count, 3u);
    EXPECT_EQ(input.sources[0].stream, 5);
    EXPECT_EQ(input.bindings[0].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    EXPECT_EQ(input.bindings[0].divisor, 3u);
    EXPECT_EQ(input.sources[1].stream, 2);
    EXPECT_EQ(input.bindings[1].stride, 24u);
    EXPECT_EQ(input.bindings[1].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
    // A source of -1 marks the constant binding. Its stride of 0 makes every vertex and instance
    // read the same bytes.
    EXPECT_EQ(input.sources[2].stream, -1);
    EXPECT_EQ(input.bindings[2].stride, 0u);
    EXPECT_EQ(input.bindings[2].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    EXPECT_EQ(input.bindings[2].divisor, 1u);
    EXPECT_EQ(input.unsupported_format, 85u);

    struct Expected {
        std::uint32_t binding;
        VkFormat format;
        std::uint32_t offset;
    };
    // Constants are read as four components. Integer attributes keep an integer format of their
    // own signedness and read at a separate offset, while the off and the unsupported attribute
    // read the float constant.
    const Expected expected[] = {
        {0, VK_FORMAT_R8G8B8A8_UNORM, 0},
        {1, VK_FORMAT_R32G32B32_SFLOAT, 12},
        {2, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
        {2, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
        {2, VK_FORMAT_R32G32B32A32_UINT, constant_integer_offset},
        {2, VK_FORMAT_R32G32B32A32_SINT, constant_integer_offset},
        {1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
    };
    for (std::uint32_t j = 0; j < most_attributes; ++j) {
        // Locations past the seven given are filled in like the attribute that is off, at index 2.
        const Expected& e = j < std::size(expected) ? expected[j] : expected[2];
        EXPECT_EQ(input.attributes[j].location, j);
        EXPECT_EQ(input.attributes[j].binding, e.binding) << j;
        EXPECT_EQ(input.attributes[j].format, e.format) << j;
        EXPECT_EQ(input.attributes[j].offset, e.offset) << j;
    }

    // The baked layout keeps a per-vertex binding's divisor as 0 and an instance one's as is.
    const VertexLayout layout = input.layout();
    EXPECT_EQ(layout.binding_count, 3u);
    EXPECT_EQ(layout.attribute_count, 16u);
    // Each pair is stride then divisor: stream 5 gives {8, 3}, stream 2 gives {24, 0} and the
    // constant binding {0, 1}.
    EXPECT_EQ(layout.bindings[0], (VertexLayout::Binding{8, 3}));
    EXPECT_EQ(layout.bindings[1], (VertexLayout::Binding{24, 0}));
    EXPECT_EQ(layout.bindings[2], (VertexLayout::Binding{0, 1}));
}

TEST(VertexInputBuild, AllStreamsBoundLeavesNoConstantBinding) {
    std::array<VertexStreamState, most_streams> streams{};
    streams[0].stride = 4;
    std::array<VertexAttribState, most_attributes> attributes;
    // All the attributes read stream 0, the only bit set in the bound mask, so nothing needs a
    // constant.
    attributes.fill(attribute(1, 0, 0));
    const VertexInputDescription input =
        vertex_input_build(attributes, streams, 1, attribute_masks(attributes), 2047);
    EXPECT_EQ(input.binding_count, 1u);
    EXPECT_EQ(input.unsupported_format, 0u);
}

}  // namespace
}  // namespace ks::gfx::vk
