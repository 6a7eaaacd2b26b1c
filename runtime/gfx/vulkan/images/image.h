// One Vulkan image with its memory, the views made of it and the layout it is in. Views are made
// once per description and live as long as the image; so do the framebuffers that use them, which
// the cache drops when the image goes.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/scaling.h"
#include "gfx/vulkan/memory/allocator.h"

namespace ks::gfx::vk {

class Framebuffers;

// How the game lays out texels of depth that Vulkan copies in another form: DEPTH24 as a word
// with the depth in its high 24 bits; DEPTH24_STENCIL8 likewise with the stencil in the low 8;
// DEPTH32F_STENCIL8 as a float and a word whose low 8 bits are the stencil.
enum class GameDepth : std::uint8_t { as_copied, depth24, depth24_stencil8, depth32f_stencil8 };

// The layouts an image moves between, with the accesses that a barrier into or out of each
// waits for and makes visible.
enum class ImageLayout : std::uint8_t {
    undefined,
    general,
    color_attachment,
    depth_attachment,
    depth_read_only,
    shader_read,
    transfer_source,
    transfer_destination,
};

struct LayoutAccess {
    VkImageLayout layout;
    VkAccessFlags2 access;
};
LayoutAccess layout_access(ImageLayout layout);

struct ImageInfo {
    VkImageType type = VK_IMAGE_TYPE_2D;
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkExtent3D extent{1, 1, 1};
    std::uint32_t levels = 1;
    std::uint32_t layers = 1;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                              VK_IMAGE_USAGE_SAMPLED_BIT;
    VkImageCreateFlags flags = 0;

    // How the texels lie in memory: bytes of a texel or block, and the block's size.
    std::uint32_t texel_bytes = 4;
    std::uint32_t block_width = 1;
    std::uint32_t block_height = 1;
    std::uint8_t expand = 0;        // three components stored as four
    bool decode = false;            // decoded on the CPU
    bool bc7 = false;               // decoded blocks taken from the texture pack as BC7
    bool red_blue_swapped = false;  // see VulkanFormat
    bool opaque = false;            // likewise
    GameDepth game_depth = GameDepth::as_copied;
    bool stand_in = false;  // RGBA8 in place of a format the device lacks: no texels

    // Made at the resolution scale: `extent` is the scaled size, `game` the texture's own.
    ImageScale scale{};
    VkExtent2D game{};

    VkExtent3D level_extent(std::uint32_t level) const;
    // A level as the game sees it: the game's size when scaled, else the image's.
    VkExtent3D game_level_extent(std::uint32_t level) const;
};

// What a view shows. Made once per distinct description.
struct ViewKey {
    enum Mode : std::uint8_t { sampled, attachment, storage };

    VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
    VkFormat format = VK_FORMAT_UNDEFINED;  // the image's unless set
    VkImageAspectFlags aspect = 0;          // the image's unless set
    std::uint32_t base_level = 0;
    std::uint32_t levels = VK_REMAINING_MIP_LEVELS;
    std::uint32_t base_layer = 0;
    std::uint32_t layers = 1;
    VkComponentMapping swizzle{};
    Mode mode = sampled;

    bool operator==(const ViewKey& other) const;
};

// The game's texture that an image holds, for the message when the driver refuses the image.
struct TextureOrigin {
    std::uint32_t nvn_format = 0;
    std::uint32_t target = 0;
};

// How the log names an image's creation and binding when the driver refuses them.
struct ImageCalls {
    std::string_view create = "vkCreateImage(V.device, &ci, NULL, &vt->img)";
    std::string_view bind = "vkBindImageMemory(V.device, vt->img, vt->mem.mem, vt->mem.off)";
};

class Image {
public:
    // A refused creation or binding ends the host with the call's text; the refused image of a
    // game's texture, with what it was made for.
    Image(const Device& device, Allocator& allocator, const ImageInfo& info,
          Framebuffers* framebuffers = nullptr, std::optional<TextureOrigin> origin = {});
    // One of the renderer's own images, named in the log by its own calls.
    Image(const Device& device, Allocator& allocator, const ImageInfo& info, ImageCalls calls);
    ~Image();

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    VkImage handle() const { return image_; }
    const ImageInfo& info() const { return info_; }
    VkImageAspectFlags aspect() const { return aspect_; }
    ImageLayout layout() const { return layout_; }
    std::uint64_t layout_changes() const { return layout_changes_; }
    // Unique among the images of the process: tells this image from one made later where it was.
    std::uint64_t serial() const { return serial_; }

    // Records the change of every level and layer on `cmd`; nothing when the image is there.
    void change_layout(VkCommandBuffer cmd, ImageLayout to);
    // The same barrier even when the image stays in its layout: orders a write after what came
    // before, such as an earlier write of the same texels.
    void barrier(VkCommandBuffer cmd, ImageLayout to);

    // A refused view ends the host: with `call` as the call's text where given, else with what
    // the view was for.
    VkImageView view(const ViewKey& key, std::string_view call = {});
    std::size_t view_count() const { return views_.size(); }

    // Under KS_VK_DEBUG, a layout change recorded while the stream has a render pass open ends
    // the host: inside a pass no barrier may change a layout.
    void watch_passes(const CommandStream& stream) { passes_ = &stream; }

private:
    struct View {
        ViewKey key;
        VkImageView view;
    };

    Image(const Device& device, Allocator& allocator, const ImageInfo& info,
          Framebuffers* framebuffers, std::optional<TextureOrigin> origin, ImageCalls calls);

    const Device& device_;
    Allocator& allocator_;
    Framebuffers* framebuffers_;
    const CommandStream* passes_ = nullptr;
    ImageInfo info_;
    VkImageAspectFlags aspect_;
    VkImage image_ = VK_NULL_HANDLE;
    Allocation memory_;
    ImageLayout layout_ = ImageLayout::undefined;
    std::uint64_t layout_changes_ = 0;
    const std::uint64_t serial_;
    std::vector<View> views_;
    bool attached_ = false;  // a view of it is an attachment of a cached framebuffer
};

// From the transfer-source layout to the transfer-destination layout. Depth with stencil goes as
// two blits, one aspect each, and depth or stencil always with the nearest texel.
void image_blit(VkCommandBuffer cmd, const Device& device, const Image& from, const Image& to,
                const VkImageBlit& region, VkFilter filter);
// Whether the device blits between images of the format, and with which filter.
bool can_blit(const Device& device, VkFormat format);
VkFilter blit_filter(const Device& device, VkFormat format);

// Copies every level and layer between two images of one shape.
void image_copy(VkCommandBuffer cmd, const Device& device, Image& from, Image& to);

}  // namespace ks::gfx::vk
