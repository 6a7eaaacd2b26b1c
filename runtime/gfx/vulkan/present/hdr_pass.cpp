/*
 * Draws the game's SDR picture over the whole target as HDR10 or scRGB, adding back what the scene
 * texture holds above white. ready() has to return true for the target's format before record() is
 * called, because it builds the pipeline and, on devices that use render passes, the render pass.
 * Framebuffers are then made on demand in record() and kept per view and size until
 * forget_targets() or a new render pass drops them. Each record() takes the next descriptor set in
 * a ring, writes it, draws, and leaves the target in the layout the caller asked for.
 */
#include "gfx/vulkan/present/hdr_pass.h"

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"
#include "gfx/vulkan/frames/colour_pass.h"
#include "gfx/vulkan/present/pass_pipeline.h"

namespace ks::gfx::vk {

// Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3): one triangle that covers the whole
// target and needs no vertex buffer.
const char* const hdr_vertex_glsl =
    "#version 460\nvoid main() { gl_Position = vec4(vec2((gl_VertexIndex << 1) & 2, "
    "gl_VertexIndex & 2) * 2.0 - 1.0, 0.0, 1.0); }\n";

const char* const hdr_fragment_glsl = R"(#version 460
layout(set = 0, binding = 0) uniform sampler2D u_pic;
layout(set = 0, binding = 1) uniform sampler2D u_tm;
layout(push_constant) uniform PC { float scale; int pq; int srgb; float top; vec4 rect; } pc;
layout(location = 0) out vec4 o_col;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 c = texelFetch(u_pic, pixel, 0).rgb;
    if (pc.rect.z > 0.0) {
        vec2 uv = (gl_FragCoord.xy - pc.rect.xy) / max(pc.rect.zw, vec2(1.0));
        if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)))) {
            vec3 t = min(textureLod(u_tm, uv, 0.0).rgb, vec3(64.0));
            vec3 d = abs(c - min(t, vec3(1.0)));
            c += max(t - 1.0, vec3(0.0)) * (1.0 - smoothstep(0.06, 0.25, max(d.r, max(d.g, d.b))));
        }
    }
    vec3 l = pc.srgb != 0 ? mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)),
                                 greaterThan(c, vec3(0.04045)))
                          : pow(max(c, vec3(0.0)), vec3(2.2));
    l = min(l * pc.scale, vec3(pc.top));
    if (pc.pq != 0) {
        const mat3 to_bt2020 = mat3(0.6274040, 0.0690970, 0.0163916,
                                    0.3292820, 0.9195400, 0.0880132,
                                    0.0433136, 0.0113612, 0.8955950);
        vec3 p = pow(clamp(to_bt2020 * l, 0.0, 1.0), vec3(0.1593017578125));
        l = pow((0.8359375 + 18.8515625 * p) / (1.0 + 18.6875 * p), vec3(78.84375));
    }
    o_col = vec4(l, 1.0);
}
)";

// Takes over both shader modules, which the destructor destroys; either may be null, and ready()
// then returns false. The pipeline waits for ready(), since it depends on the target's format.
HdrPass::HdrPass(const Device& device, VkShaderModule vertex, VkShaderModule fragment)
    : device_(device), vk_(device.calls()), vertex_(vertex), fragment_(fragment) {
    sampler_ = make_edge_sampler(device, "vkCreateSampler(V.device, &si, NULL, &g_hdr.smp)");
    set_layout_ = make_picture_set_layout(
        device, 2, "vkCreateDescriptorSetLayout(V.device, &li, NULL, &g_hdr.dl)");
    layout_ =
        make_pass_layout(device, set_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(HdrConstants),
                         "vkCreatePipelineLayout(V.device, &pli, NULL, &g_hdr.pl)");
    // Each set holds two pictures, the game's and the scene, hence twice as many picture
    // descriptors as sets.
    pool_ = make_picture_pool(device, sets, 2 * sets,
                              "vkCreateDescriptorPool(V.device, &dpi, NULL, &g_hdr.dp)");
    // Vulkan wants one layout per allocated set, so the same layout is repeated.
    std::array<VkDescriptorSetLayout, sets> layouts;
    layouts.fill(set_layout_);
    const VkDescriptorSetAllocateInfo allocate{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .descriptorPool = pool_,
        .descriptorSetCount = sets,
        .pSetLayouts = layouts.data()};
    check(vk_.vkAllocateDescriptorSets(device.handle(), &allocate, sets_.data()),
          "vkAllocateDescriptorSets(V.device, &ai, g_hdr.set)");
}

// The shader's sampler2D cannot read a multisampled image, and only the two floating-point formats
// accepted here can hold values above white. Zero headroom or an empty picture also leaves the
// scene out.
bool hdr_scene_usable(const ImageInfo& scene, std::int32_t published_headroom,
                      std::int32_t picture_width) {
    return published_headroom != 0 && picture_width > 0 && scene.samples == VK_SAMPLE_COUNT_1_BIT &&
           (scene.format == VK_FORMAT_R16G16B16A16_SFLOAT ||
            scene.format == VK_FORMAT_B10G11R11_UFLOAT_PACK32);
}

// Framebuffers go before the render pass they were made with, and the descriptor sets go with
// their pool. Destroying a null handle does nothing in Vulkan, so a pass that never became ready
// needs no special case. The GPU must have finished with all of it.
HdrPass::~HdrPass() {
    const VkDevice handle = device_.handle();
    forget_targets();
    vk_.vkDestroyRenderPass(handle, render_pass_, nullptr);
    vk_.vkDestroyPipeline(handle, pipeline_, nullptr);
    vk_.vkDestroyDescriptorPool(handle, pool_, nullptr);
    vk_.vkDestroyPipelineLayout(handle, layout_, nullptr);
    vk_.vkDestroyDescriptorSetLayout(handle, set_layout_, nullptr);
    vk_.vkDestroySampler(handle, sampler_, nullptr);
    vk_.vkDestroyShaderModule(handle, vertex_, nullptr);
    vk_.vkDestroyShaderModule(handle, fragment_, nullptr);
}

// Builds the pipeline at the first call and again when the target's format changes; otherwise it
// returns at once. A rebuild destroys the old objects on the spot, so no pending command buffer
// may still use them.
bool HdrPass::ready(VkFormat target_format) {
    if (pipeline_ && pipeline_format_ == target_format)
        return true;
    if (!vertex_ || !fragment_)
        return false;
    const VkDevice handle = device_.handle();
    if (pipeline_) {
        vk_.vkDestroyPipeline(handle, pipeline_, nullptr);
        pipeline_ = VK_NULL_HANDLE;
        pipeline_format_ = VK_FORMAT_UNDEFINED;
    }
    // Tested apart from the pipeline, because a refused pipeline leaves a render pass behind that
    // the next attempt has to replace.
    if (render_pass_) {
        forget_targets();
        vk_.vkDestroyRenderPass(handle, render_pass_, nullptr);
        render_pass_ = VK_NULL_HANDLE;
    }
    // Every texel is written: what the image held before does not matter.
    if (device_.caps().render_passes)
        render_pass_ =
            make_colour_render_pass(device_, target_format, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                    "vkCreateRenderPass(V.device, &rpi, NULL, &g_hdr.rp)");
    // Without render passes render_pass_ is null here, and record() then makes no framebuffer
    // either.
    const VkResult result = make_pass_pipeline(device_,
                                               {.vertex = vertex_,
                                                .fragment = fragment_,
                                                .layout = layout_,
                                                .format = target_format,
                                                .render_pass = render_pass_},
                                               pipeline_);
    if (result != VK_SUCCESS) {
        core::buffered_printf(
            "nvn_vk_hdr: THE DRIVER REFUSED the HDR pass's pipeline (%s): the picture goes out as "
            "SDR\n",
            result_name(result).c_str());
        return false;
    }
    // Set only on success, so a refused format never takes the early return and is tried again at
    // the next call.
    pipeline_format_ = target_format;
    return true;
}

// Has to run before the target views are destroyed: the driver may give a new view an old handle,
// and framebuffer() would then find an entry made for the dead one.
void HdrPass::forget_targets() {
    for (const Framebuffer& made : framebuffers_)
        vk_.vkDestroyFramebuffer(device_.handle(), made.framebuffer, nullptr);
    framebuffers_.clear();
}

// Entries need not store their render pass, because ready() empties the list whenever it replaces
// render_pass_.
VkFramebuffer HdrPass::framebuffer(VkImageView view, Extent extent) {
    for (const Framebuffer& made : framebuffers_)
        if (made.view == view && made.extent == extent)
            return made.framebuffer;
    const VkFramebufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                       .renderPass = render_pass_,
                                       .attachmentCount = 1,
                                       .pAttachments = &view,
                                       .width = extent.width,
                                       .height = extent.height,
                                       .layers = 1};
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    check(vk_.vkCreateFramebuffer(device_.handle(), &info, nullptr, &framebuffer),
          "vkCreateFramebuffer(V.device, &fbi, NULL, &g_hdr.fbs[index])");
    framebuffers_.push_back({view, extent, framebuffer});
    return framebuffer;
}

// Moves the picture and the target to the layouts they need, but not the scene, which must already
// be in the shader-read layout when it is given.
void HdrPass::record(VkCommandBuffer cmd, Image& picture, VkImageView scene, VkImage target,
                     VkImageView target_view, Extent extent, const HdrConstants& constants,
                     VkImageLayout final_layout) {
    picture.change_layout(cmd, ImageLayout::shader_read);
    // The stored 8-bit values, whatever the picture's format: the pass applies the curve itself.
    const VkImageView picture_view =
        picture.view({.format = VK_FORMAT_B8G8R8A8_UNORM == picture.info().format ||
                                        VK_FORMAT_B8G8R8A8_SRGB == picture.info().format
                                    ? VK_FORMAT_B8G8R8A8_UNORM
                                    : VK_FORMAT_R8G8B8A8_UNORM,
                      .levels = 1},
                     "vkCreateImageView(V.device, &vi, NULL, &g_hdr.view)");
    // The undefined old layout drops the target's contents, which is fine as the triangle writes
    // every pixel. Waiting on all commands orders the draw after whatever used the image before.
    record_colour_image_barrier(
        vk_, cmd, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);

    // A set may not be rewritten while a pending command buffer uses it. Taking them in turn means
    // this one is written again only after as many further calls as there are sets.
    const VkDescriptorSet set = sets_[next_set_];
    next_set_ = (next_set_ + 1) % sets;
    // Without a scene the picture fills the second binding too, which keeps the descriptor valid.
    // It cannot brighten anything, since an 8-bit picture has nothing above 1.
    const VkDescriptorImageInfo images[2] = {
        {sampler_, picture_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {sampler_, scene ? scene : picture_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    const VkWriteDescriptorSet writes[2] = {
        {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
         .dstSet = set,
         .dstBinding = 0,
         .descriptorCount = 1,
         .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
         .pImageInfo = &images[0]},
        {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
         .dstSet = set,
         .dstBinding = 1,
         .descriptorCount = 1,
         .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
         .pImageInfo = &images[1]}};
    vk_.vkUpdateDescriptorSets(device_.handle(), 2, writes, 0, nullptr);

    const ColourPass pass{
        .view = target_view,
        .area = {{0, 0}, {extent.width, extent.height}},
        .load = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        .render_pass = render_pass_,
        .framebuffer = render_pass_ ? framebuffer(target_view, extent) : VK_NULL_HANDLE};
    begin_colour_pass(vk_, cmd, pass, pipeline_);
    vk_.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &set, 0,
                                nullptr);
    // The bytes go out as they lie in HdrConstants, so its field order has to match the shader's
    // push constant block.
    vk_.vkCmdPushConstants(cmd, layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof constants,
                           &constants);
    vk_.vkCmdDraw(cmd, 3, 1, 0, 0);
    end_colour_pass(vk_, cmd, pass);
    // For presenting, the access mask is 0, as the semaphore given to the present makes the writes
    // visible. Any other final layout is prepared for transfers that read or write the target
    // next.
    record_colour_image_barrier(
        vk_, cmd, target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, final_layout,
        VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        final_layout == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR
            ? 0
            : VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
}

}  // namespace ks::gfx::vk
