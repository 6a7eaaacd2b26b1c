/*
 * Builds the Vulkan objects for passes that draw into a single colour target while the fragment
 * shader samples pictures. The set layout goes into the pipeline layout, and that, with two shader
 * modules and either a render pass or a bare format, goes into the pipeline; the sampler and pool
 * serve the descriptor sets. Nothing is kept here: each function returns a new handle that the
 * caller must destroy. Failures go through `check` with the caller's `call` text, except for the
 * pipeline, whose result is returned.
 */
#include "gfx/vulkan/present/pass_pipeline.h"

#include <vector>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

// Clamping keeps linear filtering at a picture's border from blending in texels of the opposite
// edge. With `maxLod` 0 only the base level is sampled, so the pictures need no mip chain.
VkSampler make_edge_sampler(const Device& device, const char* call) {
    const VkSamplerCreateInfo info{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                                   .magFilter = VK_FILTER_LINEAR,
                                   .minFilter = VK_FILTER_LINEAR,
                                   .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                   .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   .maxLod = 0,
                                   .borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK};
    VkSampler sampler = VK_NULL_HANDLE;
    check(device.calls().vkCreateSampler(device.handle(), &info, nullptr, &sampler), call);
    return sampler;
}

// Binding numbers run from 0 without gaps, so `pictures` = 2 gives bindings 0 and 1, and the
// fragment shader must declare the same numbers. Other stages cannot see them. Vulkan copies the
// array during the call, so the vector may go when the function returns.
VkDescriptorSetLayout make_picture_set_layout(const Device& device, std::uint32_t pictures,
                                              const char* call) {
    std::vector<VkDescriptorSetLayoutBinding> bindings(pictures);
    for (std::uint32_t i = 0; i < pictures; ++i)
        bindings[i] = {.binding = i,
                       .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                       .descriptorCount = 1,
                       .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT};
    const VkDescriptorSetLayoutCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = pictures,
        .pBindings = bindings.data()};
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    check(device.calls().vkCreateDescriptorSetLayout(device.handle(), &info, nullptr, &layout),
          call);
    return layout;
}

VkDescriptorPool make_picture_pool(const Device& device, std::uint32_t sets, std::uint32_t pictures,
                                   const char* call) {
    // The descriptor count is for the whole pool, not for each set: three sets of two pictures
    // need `sets` = 3 and `pictures` = 6. The pool is made without the flag for freeing single
    // sets, so they are given back together, by resetting or destroying the pool.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, pictures};
    const VkDescriptorPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                          .maxSets = sets,
                                          .poolSizeCount = 1,
                                          .pPoolSizes = &size};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(device.calls().vkCreateDescriptorPool(device.handle(), &info, nullptr, &pool), call);
    return pool;
}

VkPipelineLayout make_pass_layout(const Device& device, VkDescriptorSetLayout set_layout,
                                  VkShaderStageFlags push_stages, std::uint32_t push_size,
                                  const char* call) {
    // The one range starts at offset 0. Vulkan wants its size non-zero and a multiple of 4, and
    // 128 bytes is the most that every device must accept. Commands that push the constants have
    // to name the same stages as `push_stages`.
    const VkPushConstantRange push{push_stages, 0, push_size};
    const VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                          .setLayoutCount = 1,
                                          .pSetLayouts = &set_layout,
                                          .pushConstantRangeCount = 1,
                                          .pPushConstantRanges = &push};
    VkPipelineLayout layout = VK_NULL_HANDLE;
    check(device.calls().vkCreatePipelineLayout(device.handle(), &info, nullptr, &layout), call);
    return layout;
}

VkRenderPass make_colour_render_pass(const Device& device, VkFormat format, VkAttachmentLoadOp load,
                                     const char* call) {
    // Both layouts are the attachment layout, so the pass makes no transition: the image must
    // already be in it at the start and is still in it at the end. As the initial layout is not
    // undefined, a `load` of VK_ATTACHMENT_LOAD_OP_LOAD keeps what the image held.
    const VkAttachmentDescription attachment{
        .format = format,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .loadOp = load,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
        .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
        .initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        .finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    // No subpass dependencies are declared, so ordering against earlier writes and later reads of
    // the image is left to barriers recorded outside the pass.
    const VkSubpassDescription subpass{.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                       .colorAttachmentCount = 1,
                                       .pColorAttachments = &reference};
    const VkRenderPassCreateInfo info{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                      .attachmentCount = 1,
                                      .pAttachments = &attachment,
                                      .subpassCount = 1,
                                      .pSubpasses = &subpass};
    VkRenderPass pass = VK_NULL_HANDLE;
    check(device.calls().vkCreateRenderPass(device.handle(), &info, nullptr, &pass), call);
    return pass;
}

// Hands the result back instead of checking it, which lets the caller choose what to do without a
// pipeline. Every state structure below is a local that only has to live until the create call
// returns.
VkResult make_pass_pipeline(const Device& device, const PassPipelineInfo& pipeline,
                            VkPipeline& made) {
    const VkPipelineShaderStageCreateInfo stages[2] = {
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = pipeline.vertex,
         .pName = "main"},
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
         .module = pipeline.fragment,
         .pName = "main"}};
    // Left empty because no vertex buffers are bound: the vertex shader has to work out positions
    // from the vertex index, push constants or the like. With a triangle list, a rectangle takes
    // six vertices.
    const VkPipelineVertexInputStateCreateInfo vertex_input{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    // The counts are still required, but the rectangles are absent because both are dynamic state.
    // They must be set in the command buffer before the first draw, and a change of target size
    // needs no new pipeline.
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    // With culling off the winding does not matter, so a mirrored rectangle is still drawn.
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = VK_CULL_MODE_NONE,
        .frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE,
        .lineWidth = 1};
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    constexpr VkColorComponentFlags all_channels =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
        VK_COLOR_COMPONENT_A_BIT;
    // Premultiplied colour is added as it stands, over a target dimmed by the source's alpha: 0.2
    // with alpha 0.5 over 0.6 gives 0.2 + 0.6 x 0.5 = 0.5. Alpha follows the same rule, so an
    // opaque target stays opaque (0.5 + 1 x 0.5 = 1). Colour not yet multiplied by its alpha would
    // come out too bright. Otherwise blending is off and the shader's output replaces all four
    // channels.
    const VkPipelineColorBlendAttachmentState blend =
        pipeline.premultiplied
            ? VkPipelineColorBlendAttachmentState{.blendEnable = VK_TRUE,
                                                  .srcColorBlendFactor = VK_BLEND_FACTOR_ONE,
                                                  .dstColorBlendFactor =
                                                      VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                                  .colorBlendOp = VK_BLEND_OP_ADD,
                                                  .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
                                                  .dstAlphaBlendFactor =
                                                      VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                                  .alphaBlendOp = VK_BLEND_OP_ADD,
                                                  .colorWriteMask = all_channels}
            : VkPipelineColorBlendAttachmentState{.colorWriteMask = all_channels};
    const VkPipelineColorBlendStateCreateInfo blending{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &blend};
    const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    const VkPipelineDynamicStateCreateInfo dynamic{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = 2,
        .pDynamicStates = dynamic_states};
    // Names the target's format for dynamic rendering, where no render pass object carries it. It
    // is chained in only when `render_pass` is null; with a render pass, the format comes from the
    // pass's attachment and `pipeline.format` is not read.
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .colorAttachmentCount = 1,
        .pColorAttachmentFormats = &pipeline.format};
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = pipeline.render_pass ? nullptr : &rendering,
        .stageCount = 2,
        .pStages = stages,
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &assembly,
        .pViewportState = &viewport,
        .pRasterizationState = &raster,
        .pMultisampleState = &multisample,
        .pColorBlendState = &blending,
        .pDynamicState = &dynamic,
        .layout = pipeline.layout,
        .renderPass = pipeline.render_pass};
    const VkResult result = device.calls().vkCreateGraphicsPipelines(
        device.handle(), VK_NULL_HANDLE, 1, &info, nullptr, &made);
    // On failure the caller's handle is null whatever it held before, so either the handle or the
    // result can be tested, and destroying a null pipeline does nothing.
    if (result != VK_SUCCESS)
        made = VK_NULL_HANDLE;
    return result;
}

}  // namespace ks::gfx::vk
