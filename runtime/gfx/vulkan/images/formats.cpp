/*
 * Turns NVN format numbers into Vulkan formats and answers a few questions about the results.
 * vulkan_format does the mapping, by arithmetic for the regular runs of numbers and by a table for
 * the rest; texture_format adds a fallback for what cannot be held, and colour_target_format
 * decides whether a view's own format may be drawn in. Nothing here keeps state, so a result
 * depends on the arguments and, in texture_format, on the caller's can_hold.
 */
#include "gfx/vulkan/images/formats.h"

#include <array>

#include "gfx/texture/format.h"
#include "gfx/texture/format_desc.h"

namespace ks::gfx::vk {
namespace {

// One run of twelve component types: 8-bit unorm, snorm, uint, sint; 16-bit float, unorm, snorm,
// uint, sint; 32-bit float, uint, sint.
using Run = std::array<VkFormat, 12>;

// The three runs must keep the same order of component types: vulkan_format indexes them by a
// number's offset in its run, and expand_fill lists its values in that order too.
constexpr Run one_component = {VK_FORMAT_R8_UNORM,   VK_FORMAT_R8_SNORM,   VK_FORMAT_R8_UINT,
                               VK_FORMAT_R8_SINT,    VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_UNORM,
                               VK_FORMAT_R16_SNORM,  VK_FORMAT_R16_UINT,   VK_FORMAT_R16_SINT,
                               VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT,   VK_FORMAT_R32_SINT};
constexpr Run two_components = {
    VK_FORMAT_R8G8_UNORM,    VK_FORMAT_R8G8_SNORM,    VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_SINT,     VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_SNORM,  VK_FORMAT_R16G16_UINT,   VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_UINT,   VK_FORMAT_R32G32_SINT};
constexpr Run four_components = {
    VK_FORMAT_R8G8B8A8_UNORM,      VK_FORMAT_R8G8B8A8_SNORM,      VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SINT,       VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_SNORM,  VK_FORMAT_R16G16B16A16_UINT,   VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT,   VK_FORMAT_R32G32B32A32_SINT};

// A format number outside the regular runs and its Vulkan format, for numbers that need no flags
// beside it.
struct Single {
    std::uint32_t nvn;
    VkFormat format;
};

// Some numbers share a Vulkan format (55 and 56, for one), so the table cannot be read backwards
// to find the number. 51, 53 and 58 are absent because vulkan_format answers them itself.
constexpr Single singles[] = {
    {49, VK_FORMAT_S8_UINT},
    {50, VK_FORMAT_D16_UNORM},
    {52, VK_FORMAT_D32_SFLOAT},
    {54, VK_FORMAT_D32_SFLOAT_S8_UINT},
    {55, VK_FORMAT_R8G8B8A8_SRGB},
    {56, VK_FORMAT_R8G8B8A8_SRGB},
    {57, VK_FORMAT_R4G4B4A4_UNORM_PACK16},
    {59, VK_FORMAT_R5G5B5A1_UNORM_PACK16},
    {60, VK_FORMAT_R5G6B5_UNORM_PACK16},
    {61, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
    {62, VK_FORMAT_A2B10G10R10_UINT_PACK32},
    {63, VK_FORMAT_B10G11R11_UFLOAT_PACK32},
    {64, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32},
    {65, VK_FORMAT_BC1_RGB_UNORM_BLOCK},
    {66, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
    {67, VK_FORMAT_BC2_UNORM_BLOCK},
    {68, VK_FORMAT_BC3_UNORM_BLOCK},
    {69, VK_FORMAT_BC1_RGB_SRGB_BLOCK},
    {70, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
    {71, VK_FORMAT_BC2_SRGB_BLOCK},
    {72, VK_FORMAT_BC3_SRGB_BLOCK},
    {73, VK_FORMAT_BC4_UNORM_BLOCK},
    {74, VK_FORMAT_BC4_SNORM_BLOCK},
    {75, VK_FORMAT_BC5_UNORM_BLOCK},
    {76, VK_FORMAT_BC5_SNORM_BLOCK},
    {77, VK_FORMAT_BC7_UNORM_BLOCK},
    {78, VK_FORMAT_BC7_SRGB_BLOCK},
    {79, VK_FORMAT_BC6H_SFLOAT_BLOCK},
    {80, VK_FORMAT_BC6H_UFLOAT_BLOCK},
    {149, VK_FORMAT_B5G6R5_UNORM_PACK16},
    {153, VK_FORMAT_B8G8R8A8_UNORM},
    {154, VK_FORMAT_B8G8R8A8_UNORM},
    {155, VK_FORMAT_B8G8R8A8_SRGB},
    {156, VK_FORMAT_B8G8R8A8_SRGB},
};

// Two runs of fourteen block sizes: 121 to 134 are linear, 135 to 148 are sRGB.
constexpr std::uint32_t first_astc = 121, astc_sizes = 14, last_astc = 148;
constexpr std::uint32_t rgba4 = 57, rgb5 = 58;

}  // namespace

VulkanFormat vulkan_format(std::uint32_t nvn, const FormatSupport& support) {
    if (nvn >= 1 && nvn <= 12)
        return {one_component[nvn - 1]};
    if (nvn >= 13 && nvn <= 24)
        return {two_components[nvn - 13]};
    // Three components stored as four. The second value is the component type counted from 1,
    // which expand_fill takes: 29 gives the 16-bit float format and 5. Zero is left to mean that
    // nothing is expanded.
    if (nvn >= 25 && nvn <= 36)
        return {four_components[nvn - 25], std::uint8_t(nvn - 24)};
    if (nvn >= 37 && nvn <= 48)
        return {four_components[nvn - 37]};
    if (nvn >= 109 && nvn <= 120)
        return {four_components[nvn - 109]};
    if (nvn == 51)
        return support.d24 ? VulkanFormat{VK_FORMAT_X8_D24_UNORM_PACK32}
                           : VulkanFormat{VK_FORMAT_D32_SFLOAT, 0, false, true};
    if (nvn == 53)
        return support.d24_s8 ? VulkanFormat{VK_FORMAT_D24_UNORM_S8_UINT}
                              : VulkanFormat{VK_FORMAT_D32_SFLOAT_S8_UINT, 0, false, true};
    if (nvn >= first_astc && nvn <= last_astc) {
        const std::uint32_t n = nvn - first_astc;
        const bool srgb = n >= astc_sizes;
        if (support.astc) {
            // Vulkan lists each block size as a UNORM and SRGB pair, hence the step of two. For
            // 136, n is 15, so srgb is 1 and the size index is 1: the 4x4 UNORM value plus 3,
            // which is 5x4 SRGB.
            return {VkFormat(VK_FORMAT_ASTC_4x4_UNORM_BLOCK + 2 * (n % astc_sizes) + srgb)};
        }
        if (support.astc_to_bc3)
            return {srgb ? VK_FORMAT_BC3_SRGB_BLOCK : VK_FORMAT_BC3_UNORM_BLOCK, 0, true};
        return {srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM, 0, true};
    }
    // Must come before the table, which also has this number and gives the unswapped format when
    // the device supports it.
    if (nvn == rgba4 && !support.rgba4)
        return {.format = VK_FORMAT_B4G4R4A4_UNORM_PACK16, .red_blue_swapped = true};
    if (nvn == rgb5)
        return {.format = VK_FORMAT_R5G5B5A1_UNORM_PACK16, .opaque = true};
    for (const Single& single : singles) {
        if (single.nvn == nvn)
            return {single.format};
    }
    // An unknown number gives VK_FORMAT_UNDEFINED, which tests false; callers check for it.
    return {};
}

TextureFormat texture_format(std::uint32_t nvn, bool described, const FormatSupport& support,
                             const std::function<bool(const VulkanFormat&)>& can_hold) {
    const VulkanFormat format = vulkan_format(nvn, support);
    // The order matters: can_hold is asked just about formats that exist and whose layout is
    // described.
    if (format && described && can_hold(format))
        return {format, nvn};
    return {vulkan_format(texture::format_rgba8, support), texture::format_rgba8, true};
}

VkFormat colour_target_format(VkFormat image_format, std::uint32_t texel_bytes, bool other_formats,
                              std::uint32_t texture_format, std::uint8_t view_flags,
                              std::uint32_t view_format, const FormatSupport& support) {
    constexpr std::uint8_t sets_format = 0x04, initialized = 0x80;
    // Both bits are needed: flags of 0x84 go on to the view's format, while 0x04 or 0x80 alone
    // keeps the image's.
    if ((view_flags & (sets_format | initialized)) != (sets_format | initialized) ||
        view_format == 0 || view_format == texture_format || !other_formats)
        return image_format;
    const VulkanFormat viewed = vulkan_format(view_format, support);
    const std::optional<texture::nvn_format_desc> described = texture::nvn_format_info(view_format);
    // An image and a view of another format must agree on texel size, so a view format of 4 bytes
    // on an image of 8 keeps the image's. Formats whose stored texels differ from the game's are
    // refused as well.
    if (!viewed || viewed.decode || viewed.substitute || viewed.expand || !described ||
        described->block_bytes != texel_bytes || is_block_compressed(viewed.format) ||
        aspect_of(viewed.format) != VK_IMAGE_ASPECT_COLOR_BIT)
        return image_format;
    return viewed.format;
}

VkImageAspectFlags aspect_of(VkFormat format) {
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_FORMAT_S8_UINT: return VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    // Every format not listed above counts as colour, VK_FORMAT_UNDEFINED included, so a new depth
    // format must be added to the cases.
    default: return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

bool is_block_compressed(VkFormat format) {
    // Relies on the order of Vulkan's enumerators: the ETC2 and EAC formats lie between the two
    // ranges and do not count.
    return (format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC7_SRGB_BLOCK) ||
           (format >= VK_FORMAT_ASTC_4x4_UNORM_BLOCK && format <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK);
}

ExpandFill expand_fill(std::uint8_t expand) {
    // One in each component type: 0x3C00 is 1.0 as a half float and 0x3F800000 as a float, while
    // the normalized types use their largest value. A number outside 1 to 12 gives zero bytes, so
    // there is nothing to fill.
    constexpr ExpandFill fills[] = {{1, 0xFF},   {1, 0x7F},       {1, 1},      {1, 1},
                                    {2, 0x3C00}, {2, 0xFFFF},     {2, 0x7FFF}, {2, 1},
                                    {2, 1},      {4, 0x3F800000}, {4, 1},      {4, 1}};
    return expand >= 1 && expand <= 12 ? fills[expand - 1] : ExpandFill{};
}

}  // namespace ks::gfx::vk
