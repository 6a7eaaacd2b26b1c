#include <gtest/gtest.h>

#include <set>

#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/image_slot.h"
#include "gfx/vulkan/images/null_images.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"

namespace ks::gfx::vk {
namespace {

using ViewsOnGpu = test::GpuTest;

// Two levels let a view of one level differ from a view of the whole image. The mutable format
// flag is what Vulkan asks for before a view may have another format, as the sRGB one below does.
// The sampled and transfer usages allow the layouts the layout test moves through.
constexpr ImageInfo target_info{
    .extent = {32, 16, 1},
    .levels = 2,
    .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
             VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
    .flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT};

// Makes a render pass of one subpass with the given number of colour attachments, for making
// framebuffers against. Format and sample count must match those of the views put into such a
// framebuffer. The caller owns the pass and destroys it.
VkRenderPass colour_pass(const Device& device, std::uint32_t attachments) {
    std::vector<VkAttachmentDescription> descriptions(
        attachments, {.format = VK_FORMAT_R8G8B8A8_UNORM,
                      .samples = VK_SAMPLE_COUNT_1_BIT,
                      .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
                      .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
                      .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      .initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      .finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    // The references are complete before the subpass takes their data pointer; a push_back after
    // that could move the storage and leave the pointer dangling.
    std::vector<VkAttachmentReference> references;
    for (std::uint32_t i = 0; i < attachments; ++i)
        references.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    const VkSubpassDescription subpass{.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                       .colorAttachmentCount = attachments,
                                       .pColorAttachments = references.data()};
    const VkRenderPassCreateInfo info{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                      .attachmentCount = attachments,
                                      .pAttachments = descriptions.data(),
                                      .subpassCount = 1,
                                      .pSubpasses = &subpass};
    VkRenderPass pass = VK_NULL_HANDLE;
    check(device.calls().vkCreateRenderPass(device.handle(), &info, nullptr, &pass),
          "vkCreateRenderPass");
    return pass;
}

TEST_F(ViewsOnGpu, AViewIsMadeOncePerDescription) {
    Image image(device(), allocator(), target_info);
    // These keys differ in levels or mode, and the sRGB one below in format: each difference must
    // give a view of its own.
    const ViewKey all{};
    const ViewKey level_one{.base_level = 1, .levels = 1};
    const ViewKey attachment{.base_level = 0, .levels = 1, .mode = ViewKey::attachment};
    const VkImageView first = image.view(all);
    EXPECT_EQ(image.view(all), first);
    EXPECT_NE(image.view(level_one), first);
    EXPECT_NE(image.view(attachment), image.view({.base_level = 0, .levels = 1}))
        << "the same levels as an attachment are another view";
    const ViewKey srgb{.format = VK_FORMAT_R8G8B8A8_SRGB};
    EXPECT_NE(image.view(srgb), first) << "in another format of a mutable image";
    // Five different keys were asked for: all, level one, level 0 as an attachment, level 0
    // without that mode, and sRGB. The repeated request for all added none.
    EXPECT_EQ(image.view_count(), 5u);
}

TEST_F(ViewsOnGpu, FramebuffersAreSharedByTheirViewsAndGoWithTheirImages) {
    // Declared before the images, so it is destroyed after them; their destruction removes entries
    // from it.
    Framebuffers framebuffers(device());
    VkRenderPass one = colour_pass(device(), 1), two = colour_pass(device(), 2);
    {
        Image a(device(), allocator(), target_info, &framebuffers);
        Image b(device(), allocator(), target_info, &framebuffers);
        const ViewKey level0{.levels = 1, .mode = ViewKey::attachment};
        const VkImageView va = a.view(level0), vb = b.view(level0);
        // The same two views in both orders: the order decides which attachment a view is, so it
        // must count in the lookup.
        const VkImageView ab[] = {va, vb}, ba[] = {vb, va};
        const VkFramebuffer shared = framebuffers.get(two, 32, 16, ab);
        EXPECT_EQ(framebuffers.get(two, 32, 16, ab), shared);
        EXPECT_NE(framebuffers.get(two, 32, 16, ba), shared) << "another order is another one";
        framebuffers.get(one, 32, 16, std::span(&va, 1));
        framebuffers.get(one, 32, 16, std::span(&vb, 1));
        // The four are a with b, b with a, a alone and b alone. The second request for the first
        // pair found the existing one.
        EXPECT_EQ(framebuffers.size(), 4u);
        {
            Image c(device(), allocator(), target_info, &framebuffers);
            const VkImageView vc = c.view(level0);
            framebuffers.get(one, 32, 16, std::span(&vc, 1));
            EXPECT_EQ(framebuffers.size(), 5u);
        }
        EXPECT_EQ(framebuffers.size(), 4u) << "c's framebuffer went with it";
    }
    // The two framebuffers that name both a and b are gone as well, though two images had a claim
    // on each.
    EXPECT_EQ(framebuffers.size(), 0u);
    // The passes were made by hand and are destroyed by hand, once no framebuffer made with them
    // is left.
    device().calls().vkDestroyRenderPass(device().handle(), one, nullptr);
    device().calls().vkDestroyRenderPass(device().handle(), two, nullptr);
}

TEST_F(ViewsOnGpu, ALayoutChangeToTheLayoutAnImageIsInRecordsNothing) {
    Image image(device(), allocator(), target_info);
    VkCommandBuffer cmd = stream().outside_pass();
    image.change_layout(cmd, ImageLayout::transfer_destination);
    image.change_layout(cmd, ImageLayout::transfer_destination);
    // The first call moved the image out of its starting layout and counts as one; the second
    // found it there already.
    EXPECT_EQ(image.layout_changes(), 1u);
    image.change_layout(cmd, ImageLayout::shader_read);
    EXPECT_EQ(image.layout(), ImageLayout::shader_read);
    EXPECT_EQ(image.layout_changes(), 2u);
    // The recorded barriers name the image, which is destroyed at the end of this scope, so the
    // work has to finish first.
    stream().wait_all();
}

TEST_F(ViewsOnGpu, NullImagesHaveAViewOfEveryType) {
    NullImages nulls(device(), allocator(), stream());
    // A set keeps each handle once, so its size tells how many types have a view of their own.
    std::set<VkImageView> views;
    // The Vulkan view types are consecutive values, 0 for 1D to 6 for a cube array, so the loop
    // meets seven types.
    for (int type = VK_IMAGE_VIEW_TYPE_1D; type <= VK_IMAGE_VIEW_TYPE_CUBE_ARRAY; ++type) {
        const VkImageView view = nulls.view(VkImageViewType(type));
        EXPECT_NE(view, VK_NULL_HANDLE) << type;
        EXPECT_EQ(nulls.view(VkImageViewType(type)), view) << type;
        views.insert(view);
    }
    const bool cube_arrays = device().features().core.features.imageCubeArray;
    // Without the imageCubeArray feature a cube array view cannot be made. The type still gets a
    // handle, but one shared with another type, which leaves six different ones.
    EXPECT_EQ(views.size(), cube_arrays ? 7u : 6u);
    // Six layers are what a cube view needs, one for each face.
    EXPECT_EQ(nulls.image(VK_IMAGE_TYPE_2D).info().layers, 6u);
    EXPECT_EQ(nulls.image(VK_IMAGE_TYPE_3D).layout(), ImageLayout::shader_read);
    stream().wait_all();
}

}  // namespace
}  // namespace ks::gfx::vk

namespace ks::gfx::vk {
namespace {

TEST_F(ViewsOnGpu, AnImageSlotHasAViewOfEachOfItsLevels) {
    ImageSlot slot = image_create(device(), allocator(), stream(), VK_FORMAT_R16G16B16A16_SFLOAT,
                                  {64, 32}, 2, true);
    EXPECT_EQ(slot.image->layout(), ImageLayout::general);
    // The image has two levels, so the first two entries are views of a single level each.
    EXPECT_NE(slot.levels[0], slot.levels[1]);
    EXPECT_NE(slot.levels[0], slot.all_levels);
    // Entries past the image's last level repeat the view of all levels, so an index up to
    // level_views still finds a usable view.
    for (std::size_t level = 2; level < ImageSlot::level_views; ++level)
        EXPECT_EQ(slot.levels[level], slot.all_levels) << level;
    // Level 0, level 1 and all levels: the repeated entries made no views of their own.
    EXPECT_EQ(slot.image->view_count(), 3u);
    stream().wait_all();
}

}  // namespace
}  // namespace ks::gfx::vk
