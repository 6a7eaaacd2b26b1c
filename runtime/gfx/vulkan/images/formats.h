// The Vulkan format of each NVN texture format: taken as it is, stored with a fourth component
// (three-component formats), replaced by a wider depth format the device has, or decoded on the
// CPU (ASTC on a GPU without it). Pure: the device's answers come in as flags.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

struct FormatSupport {
    bool astc = false;        // textureCompressionASTC_LDR
    bool d24 = true;          // X8_D24_UNORM_PACK32 as a depth attachment
    bool d24_s8 = true;       // D24_UNORM_S8_UINT likewise
    bool astc_to_bc3 = true;  // KS_VK_ASTC_BC: decoded ASTC is encoded to BC3, else kept RGBA8
    bool rgba4 = true;        // R4G4B4A4_UNORM_PACK16 sampled and copied in optimal tiling
};

struct VulkanFormat {
    VkFormat format = VK_FORMAT_UNDEFINED;  // none for a number without a format
    std::uint8_t expand = 0;                // 1-12: three components stored as four; the fill
    bool decode = false;                    // the texels are decoded on the CPU
    bool substitute = false;                // a wider depth format in place of one the GPU lacks
    // The bits are kept as they are in a format that names red and blue the other way round
    // (B4G4R4A4 for R4G4B4A4, which not every GPU has): copies move the game's bytes unchanged,
    // and sampled views swap the two back.
    bool red_blue_swapped = false;
    // Kept in a format with an alpha bit that the game's format does not have: views read one,
    // and read-backs give the bit set, as the game's format would (RGB5 in R5G5B5A1).
    bool opaque = false;

    explicit operator bool() const { return format != VK_FORMAT_UNDEFINED; }
};

VulkanFormat vulkan_format(std::uint32_t nvn_format, const FormatSupport& support);

// The format a texture's image is made in, and the NVN format whose layout describes its texels.
// A format the device cannot hold becomes RGBA8 described as RGBA8, so that every size reckoned
// from the description agrees with the image.
struct TextureFormat {
    VulkanFormat format;
    std::uint32_t described_as = 0;
    bool stand_in = false;  // not the game's format: reported as missing
};
TextureFormat texture_format(std::uint32_t nvn_format, bool described, const FormatSupport& support,
                             const std::function<bool(const VulkanFormat&)>& can_hold);

// The format a colour target is drawn in: the image's own, or the format of the game's view when
// the view sets one other than the texture's, the image takes views in other formats, and that
// format converts to a plain colour format of the image's texel size (not decoded, substituted,
// widened or a depth format).
VkFormat colour_target_format(VkFormat image_format, std::uint32_t texel_bytes, bool other_formats,
                              std::uint32_t texture_format, std::uint8_t view_flags,
                              std::uint32_t view_format, const FormatSupport& support);

VkImageAspectFlags aspect_of(VkFormat format);
bool is_block_compressed(VkFormat format);

// The fourth component of an expanded format: its size in bytes and its value (one, as the
// component type spells it).
struct ExpandFill {
    std::uint8_t bytes = 0;
    std::uint32_t value = 0;
};
ExpandFill expand_fill(std::uint8_t expand);

}  // namespace ks::gfx::vk
