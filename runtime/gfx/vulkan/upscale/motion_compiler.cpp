/*
 * Compiles motion vector pipelines on a thread of its own. A job passes from queue through the
 * locked deque to run, which calls make without holding the lock, hands the result to the job's
 * entry and then reports idle. make translates the vertex stage with previous-frame constants
 * added, pairs it with a fragment stage cached per input location and builds the pipeline. The
 * device, compiler, cache and layout passed in must outlive this object, and so must the entry of
 * each job being worked on.
 */
#include "gfx/vulkan/upscale/motion_compiler.h"

#include <chrono>

#include <fmt/format.h>

#include "core/trace.h"
#include "gfx/shader/translator.h"
#include "gfx/vulkan/device/failures.h"
#include "platform/thread.h"

namespace ks::gfx::vk {
namespace {

// Must match the format of the image the pipelines draw into, and the one MotionPass puts into its
// render pass key.
constexpr VkFormat motion_format = VK_FORMAT_R16G16_SFLOAT;

bool has_stencil(VkFormat format) {
    return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT ||
           format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_S8_UINT;
}

}  // namespace

// thread_ is the last member declared, so the lock, the queue and the conditions exist before run
// touches them.
MotionCompiler::MotionCompiler(MotionCompilerParts parts)
    : parts_(parts), thread_([this] { run(); }) {}

MotionCompiler::~MotionCompiler() {
    {
        // The flag is set under the lock so that run cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    // A job under way is finished first, while jobs still in the queue are dropped, because run
    // looks at stop_ before the queue. After the join nothing else uses fragments_, so it can be
    // emptied without the lock.
    thread_.join();
    const VkDevice device = parts_.device.handle();
    for (VkShaderModule module : fragments_)
        if (module)
            parts_.device.calls().vkDestroyShaderModule(device, module, nullptr);
}

void MotionCompiler::queue(MotionJob job) {
    {
        std::lock_guard hold(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void MotionCompiler::wait_idle() {
    std::unique_lock hold(lock_);
    // busy_ is needed beside the queue: the last job leaves the deque before its pipeline is made.
    idle_.wait(hold, [&] { return jobs_.empty() && !busy_; });
}

void MotionCompiler::run() {
    platform::set_thread_name(platform::current_thread_id(), "motion vectors");
    platform::set_thread_priority(platform::current_thread_id(), platform::Priority::below_normal);
    for (;;) {
        MotionJob job;
        {
            std::unique_lock hold(lock_);
            wake_.wait(hold, [&] { return stop_ || !jobs_.empty(); });
            if (stop_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock as the pop, so wait_idle never sees an empty queue and an
            // idle thread while a job is in hand.
            busy_ = true;
        }
        const auto start = std::chrono::steady_clock::now();
        // A failure comes back as a null pipeline with mask 0 and is handed to finish like a
        // success, so the entry is settled either way.
        const auto [pipeline, mask] = make(job);
        counts_.microseconds += std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        ++(pipeline ? counts_.made : counts_.failed);
        // Done before busy_ is cleared, so that whoever returns from wait_idle finds the entry
        // finished.
        MotionPipelines::finish(*job.entry, pipeline, mask);
        {
            std::lock_guard hold(lock_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

// Doubled braces are fmt's escape for single ones. Both frames' jitter is removed, so a still
// object under a still camera gives zero motion. A previous position with w <= 0 has no usable
// projection; its fragment is discarded and the pixel keeps the motion already in the image.
std::string MotionCompiler::fragment_text(std::uint32_t location) {
    return fmt::format(
        "#version 450\n"
        "layout(location = {}) in vec4 mx_prev;\n"
        "layout(location = 0) out vec2 mx_motion;\n"
        "layout(push_constant) uniform MotionConstants {{\n"
        "    // The render size, its height negative when the picture's first row is its bottom;\n"
        "    // this frame's jitter in NDC.\n"
        "    layout(offset = {}) vec4 size_jitter;\n"
        "    vec2 previous_jitter;\n"
        "}} mc;\n"
        "void main() {{\n"
        "    if (mx_prev.w <= 0.0) discard;\n"
        "    float down = sign(mc.size_jitter.y);  // clip space's y against the picture's rows\n"
        "    vec2 uv = gl_FragCoord.xy / abs(mc.size_jitter.xy);\n"
        "    vec2 ndc = vec2(2.0 * uv.x - 1.0, down * (1.0 - 2.0 * uv.y)) - mc.size_jitter.zw;\n"
        "    vec2 pn = mx_prev.xy / mx_prev.w - mc.previous_jitter;\n"
        "    mx_motion = vec2((pn.x - ndc.x) * 0.5, down * (ndc.y - pn.y) * 0.5);\n"
        "}}\n",
        location, motion_fragment_push_offset);
}

VkShaderModule MotionCompiler::fragment(std::uint32_t location) {
    // Modules are made on first use and shared by later pipelines until the destructor. The caller
    // must keep location below 32; a failed compile stays null and is tried again by the next job
    // that needs it.
    VkShaderModule& module = fragments_[location];
    if (!module)
        module =
            parts_.compiler.module(parts_.device, CompileStage::fragment, fragment_text(location),
                                   "motion vectors, the fragment stage");
    return module;
}

std::pair<VkPipeline, std::uint32_t> MotionCompiler::make(const MotionJob& job) {
    // The key words are those of the draw's own stage, so that this translation computes the same
    // positions; the equal-depth test further down depends on it. A negative loop limit is raised
    // to 0, since the cast would turn it into a huge number.
    const mx_stage_input input{
        .stage = job.stage,
        .code = ByteView(job.code.data(), job.code.size()),
        .const_data = ByteView(job.constants.data(), job.constants.size()),
        .attr_int_mask = job.key.words[0],
        .attr_signed_mask = job.key.words[1],
        .tex_int_mask = job.key.words[2],
        .tex_signed_mask = job.key.words[3],
        .cb_binding_base = 0,
        .sb_binding_base = 20,
        .img_binding_base = 32,
        .wm_binding = 38,
        .vulkan = true,
        .link_mask = job.key.key_word,
        .loop_limit = std::uint32_t(std::max(parts_.loop_limit, 0)),
        .prev_cb_mask = motion_previous_buffers,
        .prev_cb_binding_base = motion_previous_base,
    };
    mx_stage_output output;
    if (!mx_translate_stage(input, output)) {
        core::buffered_printf("nvn_vk_fsr: motion vectors: program #%u not translated: %s\n",
                              job.program, output.fail_detail.c_str());
        return {};
    }
    // Without a read of previous buffer 14 the stage has no object motion to show. Storage
    // buffers, images and textures are turned away because the pipeline layout has bindings for
    // constants alone, and the location has to fit the fragments_ array.
    if (!(output.prev_cb_used & (1u << 14)) || output.sb_mask != 0 || output.img_mask != 0 ||
        !output.tex_bindings.empty() || output.prev_location >= 32)
        return {};
    const Device& device = parts_.device;
    const DeviceCalls& vk = device.calls();
    // Owned by this call: each way out from here on must destroy it, whereas the fragment module
    // stays cached.
    const VkShaderModule vertex = parts_.compiler.module(device, CompileStage::vertex, output.glsl,
                                                         "motion vectors, a vertex stage");
    if (!vertex)
        return {};
    const VkShaderModule fragment_module = fragment(output.prev_location);
    if (!fragment_module) {
        vk.vkDestroyShaderModule(device.handle(), vertex, nullptr);
        return {};
    }

    const VkPipelineShaderStageCreateInfo stages[] = {
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = vertex,
         .pName = "main"},
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
         .module = fragment_module,
         .pName = "main"}};
    // Left empty because bindings and attributes are dynamic state, set for each draw.
    const VkPipelineVertexInputStateCreateInfo vertex_input{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // The real topology is set per draw; this value fixes its class, which by Vulkan's default
    // rule limits the draws to triangle lists, strips and fans.
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .lineWidth = 1};
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    // Lets through just the fragments whose depth equals the stored one, so hidden surfaces leave
    // no motion. That needs bit-equal depths, and nothing is written because the depth image is
    // already complete.
    const VkPipelineDepthStencilStateCreateInfo depth{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .depthTestEnable = VK_TRUE,
        .depthWriteEnable = VK_FALSE,
        .depthCompareOp = VK_COMPARE_OP_EQUAL};
    const VkPipelineColorBlendAttachmentState attachment{
        .colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT};
    const VkPipelineColorBlendStateCreateInfo blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &attachment};
    // MotionPass::draw has to set everything listed here before it draws, including the optional
    // two under the same feature flags.
    std::vector<VkDynamicState> dynamic = {
        VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,
        VK_DYNAMIC_STATE_CULL_MODE,          VK_DYNAMIC_STATE_FRONT_FACE,
        VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,  VK_DYNAMIC_STATE_DEPTH_BIAS,
        VK_DYNAMIC_STATE_VERTEX_INPUT_EXT};
    // The game's draw sets these dynamically too: its depths come out the same only so.
    if (parts_.negative_one_to_one)
        dynamic.push_back(VK_DYNAMIC_STATE_DEPTH_CLIP_NEGATIVE_ONE_TO_ONE_EXT);
    if (parts_.depth_clamp)
        dynamic.push_back(VK_DYNAMIC_STATE_DEPTH_CLAMP_ENABLE_EXT);
    const VkPipelineDynamicStateCreateInfo dynamic_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = std::uint32_t(dynamic.size()),
        .pDynamicStates = dynamic.data()};
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .colorAttachmentCount = 1,
        .pColorAttachmentFormats = &motion_format,
        .depthAttachmentFormat = job.depth,
        .stencilAttachmentFormat = has_stencil(job.depth) ? job.depth : VK_FORMAT_UNDEFINED};
    // The attachment formats are chained in only when there is no render pass, which would
    // otherwise supply them itself.
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = job.render_pass ? nullptr : &rendering,
        .stageCount = 2,
        .pStages = stages,
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &assembly,
        .pViewportState = &viewport,
        .pRasterizationState = &raster,
        .pMultisampleState = &multisample,
        .pDepthStencilState = &depth,
        .pColorBlendState = &blend,
        .pDynamicState = &dynamic_info,
        .layout = parts_.layout,
        .renderPass = job.render_pass};
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult made =
        vk.vkCreateGraphicsPipelines(device.handle(), parts_.cache, 1, &info, nullptr, &pipeline);
    // Vulkan lets a module go once pipeline creation has returned, whatever the result.
    vk.vkDestroyShaderModule(device.handle(), vertex, nullptr);
    if (made != VK_SUCCESS) {
        core::buffered_printf(
            "nvn_vk_fsr: motion vectors: the pipeline of program #%u was refused: %s\n",
            job.program, result_name(made).c_str());
        return {};
    }
    return {pipeline, output.prev_cb_used};
}

}  // namespace ks::gfx::vk
