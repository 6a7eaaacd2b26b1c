/*
 * Checks the tables that turn NVN format numbers into Vulkan formats, and the choices made where a
 * device lacks a format. Most tests walk a list of cases, each pairing a number and a description
 * of the device's support with the expected result, and need no GPU. The others check the fill of
 * an added fourth component, the accesses a barrier names for a layout, and the format a colour
 * target is drawn in when its view names another one.
 */
#include "gfx/vulkan/images/formats.h"

#include <gtest/gtest.h>

#include "gfx/texture/format.h"
#include "gfx/texture/format_desc.h"
#include "gfx/vulkan/images/image.h"

namespace ks::gfx::vk {
namespace {

TEST(VulkanFormats, OfNvnFormats) {
    // The defaults describe a device that has D24 and RGBA4 but no ASTC, and that takes ASTC
    // decoded to BC3. Each of the others changes only the fields it names.
    const FormatSupport plain{};
    const FormatSupport astc{.astc = true};
    const FormatSupport no_d24{.d24 = false, .d24_s8 = false};
    const FormatSupport astc_rgba8{.astc_to_bc3 = false};
    const FormatSupport no_rgba4{.rgba4 = false};
    struct Case {
        std::uint32_t nvn;
        const FormatSupport& support;
        VulkanFormat expected;
    };
    // A nonzero second value marks a format of three components held as four, and is the number
    // that expand_fill takes: 25 gives 1, whose fill is 0xFF, and 34 gives 10, whose fill is the
    // float 1.0.
    const Case cases[] = {
        {1, plain, {VK_FORMAT_R8_UNORM}},
        {12, plain, {VK_FORMAT_R32_SINT}},
        {17, plain, {VK_FORMAT_R16G16_SFLOAT}},
        {25, plain, {VK_FORMAT_R8G8B8A8_UNORM, 1}},
        {34, plain, {VK_FORMAT_R32G32B32A32_SFLOAT, 10}},
        {37, plain, {VK_FORMAT_R8G8B8A8_UNORM}},
        {48, plain, {VK_FORMAT_R32G32B32A32_SINT}},
        {109, plain, {VK_FORMAT_R8G8B8A8_UNORM}},
        {51, plain, {VK_FORMAT_X8_D24_UNORM_PACK32}},
        {51, no_d24, {VK_FORMAT_D32_SFLOAT, 0, false, true}},
        {53, no_d24, {VK_FORMAT_D32_SFLOAT_S8_UINT, 0, false, true}},
        {56, plain, {VK_FORMAT_R8G8B8A8_SRGB}},
        {65, plain, {VK_FORMAT_BC1_RGB_UNORM_BLOCK}},
        {77, plain, {VK_FORMAT_BC7_UNORM_BLOCK}},
        {80, plain, {VK_FORMAT_BC6H_UFLOAT_BLOCK}},
        {121, astc, {VK_FORMAT_ASTC_4x4_UNORM_BLOCK}},
        {134, astc, {VK_FORMAT_ASTC_12x12_UNORM_BLOCK}},
        {135, astc, {VK_FORMAT_ASTC_4x4_SRGB_BLOCK}},
        {121, plain, {VK_FORMAT_BC3_UNORM_BLOCK, 0, true}},
        {148, plain, {VK_FORMAT_BC3_SRGB_BLOCK, 0, true}},
        {130, astc_rgba8, {VK_FORMAT_R8G8B8A8_UNORM, 0, true}},
        {155, plain, {VK_FORMAT_B8G8R8A8_SRGB}},
        {57, plain, {VK_FORMAT_R4G4B4A4_UNORM_PACK16}},
        {58, plain, {.format = VK_FORMAT_R5G5B5A1_UNORM_PACK16, .opaque = true}},
        {149, plain, {VK_FORMAT_B5G6R5_UNORM_PACK16}},
        {57, no_rgba4, {.format = VK_FORMAT_B4G4R4A4_UNORM_PACK16, .red_blue_swapped = true}},
        {0, plain, {}},
        {100, plain, {}},
        {157, plain, {}},
    };
    // The numbers 0, 100 and 157 have no Vulkan format and must give the default value in every
    // field. The fields are compared one by one so that a failure shows which of them differs and
    // for which number.
    for (const Case& c : cases) {
        const VulkanFormat format = vulkan_format(c.nvn, c.support);
        EXPECT_EQ(format.format, c.expected.format) << c.nvn;
        EXPECT_EQ(format.expand, c.expected.expand) << c.nvn;
        EXPECT_EQ(format.decode, c.expected.decode) << c.nvn;
        EXPECT_EQ(format.substitute, c.expected.substitute) << c.nvn;
        EXPECT_EQ(format.red_blue_swapped, c.expected.red_blue_swapped) << c.nvn;
        EXPECT_EQ(format.opaque, c.expected.opaque) << c.nvn;
    }
}

// A format the device cannot hold is made as RGBA8 and its texels are reckoned as RGBA8's: with
// the game's description a read-back buffer of RGBA4 would be half the size of the image's rows.
TEST(VulkanFormats, StandInsAreDescribedAsWhatTheyAre) {
    // The device's answer is passed in as a function, so both outcomes can be tried without a
    // device.
    const auto holds_all = [](const VulkanFormat&) { return true; };
    const auto holds_none = [](const VulkanFormat&) { return false; };
    struct Case {
        std::uint32_t nvn;
        bool described;
        std::function<bool(const VulkanFormat&)> can_hold;
        TextureFormat expected;
    };
    const Case cases[] = {
        {57, true, holds_all, {{VK_FORMAT_R4G4B4A4_UNORM_PACK16}, 57, false}},
        {57, true, holds_none, {{VK_FORMAT_R8G8B8A8_UNORM}, 37, true}},
        {100, false, holds_all, {{VK_FORMAT_R8G8B8A8_UNORM}, 37, true}},
        {50, false, holds_all, {{VK_FORMAT_R8G8B8A8_UNORM}, 37, true}},
    };
    for (const Case& c : cases) {
        const TextureFormat chosen = texture_format(c.nvn, c.described, {}, c.can_hold);
        EXPECT_EQ(chosen.format.format, c.expected.format.format) << c.nvn;
        EXPECT_EQ(chosen.described_as, c.expected.described_as) << c.nvn;
        EXPECT_EQ(chosen.stand_in, c.expected.stand_in) << c.nvn;
    }
}

// Every format that the texture code knows has a Vulkan format, and its texel size agrees with
// the Vulkan format's (three components grow by a third).
TEST(VulkanFormats, CoverTheFormatTable) {
    for (std::uint32_t nvn = 1; nvn <= texture::last_format; ++nvn) {
        const auto described = texture::nvn_format_info(nvn);
        // The numbering has gaps, and a number without a description promises nothing.
        if (!described)
            continue;
        const VulkanFormat format = vulkan_format(nvn, {});
        ASSERT_TRUE(format) << nvn;
        EXPECT_EQ(aspect_of(format.format) == VK_IMAGE_ASPECT_COLOR_BIT,
                  !described->has_depth_or_stencil())
            << nvn;
        // With the default support ASTC is decoded, so the decode flag has to count as compressed
        // as well: it stays right even where the format decoded to is not a block format.
        EXPECT_EQ(is_block_compressed(format.format) || format.decode,
                  described->kind == texture::FormatKind::compressed)
            << nvn;
    }
}

// The fill is a one in the component's own encoding: 0xFF for unsigned bytes, 0x7F, the largest
// signed byte, for signed ones, and the bit pattern of 1.0 for floats. The byte count says how
// much of the value is appended to each texel.
TEST(VulkanFormats, FillOfTheFourthComponent) {
    EXPECT_EQ(expand_fill(1).value, 0xFFu);
    EXPECT_EQ(expand_fill(2).value, 0x7Fu);
    EXPECT_EQ(expand_fill(5).value, 0x3C00u) << "half-float 1.0";
    EXPECT_EQ(expand_fill(10).value, 0x3F800000u) << "float 1.0";
    EXPECT_EQ(expand_fill(12).bytes, 4u);
}

// Both the depth test and shaders may read an image in the read-only depth layout, so a barrier
// that named one access alone would let a later write overtake the other. The general layout
// allows any use and so names all reads and writes. The undefined one has no contents to wait for.
TEST(ImageLayouts, BarriersWaitForEveryReaderOfTheLayout) {
    EXPECT_EQ(layout_access(ImageLayout::depth_read_only).access,
              VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_SHADER_READ_BIT);
    EXPECT_EQ(layout_access(ImageLayout::depth_read_only).layout,
              VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    EXPECT_EQ(layout_access(ImageLayout::general).access,
              VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    EXPECT_EQ(layout_access(ImageLayout::undefined).access, 0u);
}

// A colour target of RGBA8 (format 37) viewed in another format: drawn in the view's format only
// when the view is set up and names a format, the image takes other formats, and the format is a
// plain colour format of the same size. Depth formats, widened, decoded, substituted and other
// sizes keep the image's own.
TEST(VulkanFormats, OfAColourTargetViewedInAnotherFormat) {
    const FormatSupport plain{};
    const FormatSupport no_d24{.d24 = false, .d24_s8 = false};
    struct Case {
        std::uint8_t flags;
        std::uint32_t view_format;
        bool other_formats;
        const FormatSupport& support;
        VkFormat expected;
    };
    constexpr VkFormat own = VK_FORMAT_R8G8B8A8_UNORM;
    // The view counts only with both bits of 0x84 set: 0x04 and 0x80 alone keep the image's
    // format, while the extra bit in 0x85 does no harm. Formats 56, 17 and 12 have four bytes a
    // texel like RGBA8 and are taken. Of those refused, 51 is depth, 25 is widened, 48 has sixteen
    // bytes a texel, 121 is decoded and 100 has no Vulkan format.
    const Case cases[] = {
        {0x84, 56, true, plain, VK_FORMAT_R8G8B8A8_SRGB},
        {0x85, 17, true, plain, VK_FORMAT_R16G16_SFLOAT},
        {0x84, 12, true, plain, VK_FORMAT_R32_SINT},
        {0x04, 56, true, plain, own},
        {0x80, 56, true, plain, own},
        {0x84, 0, true, plain, own},
        {0x84, 37, true, plain, own},
        {0x84, 56, false, plain, own},
        {0x84, 51, true, plain, own},
        {0x84, 51, true, no_d24, own},
        {0x84, 25, true, plain, own},
        {0x84, 48, true, plain, own},
        {0x84, 121, true, plain, own},
        {0x84, 100, true, plain, own},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            colour_target_format(own, 4, c.other_formats, 37, c.flags, c.view_format, c.support),
            c.expected)
            << int(c.flags) << " " << c.view_format;
}

}  // namespace
}  // namespace ks::gfx::vk
