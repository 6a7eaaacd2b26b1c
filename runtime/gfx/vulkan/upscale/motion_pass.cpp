/*
 * Adds the motion of moving objects to the image that already holds the camera's motion. For each
 * draw prepared picks the depth-only ones whose constants of the previous frame are known, copies
 * those constants into the stream ring and opens a record; recorded then completes it with the
 * draw's parameters. Later draw replays the frame's records against the finished depth, and
 * presented reports and clears the frame's counters. Pipelines are made on MotionCompiler's
 * thread, so unless waiting is set an object gets its motion some draws late. Records hold offsets
 * into the ring and are skipped once it has restarted.
 */
#include "gfx/vulkan/upscale/motion_pass.h"

#include <cmath>
#include <cstring>

#include <fmt/printf.h>

#include "base/env.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t vertex_slot = 0;
// The draw state counts its buffers from 0 where the shaders' numbers are 3 higher: 0 + 3 = 3 and
// 11 + 3 = 14. The bits 1u << 3 and 1u << 14 in the masks use the shader numbers.
constexpr std::uint32_t camera_binding = 0, object_binding = 11;  // constant buffers 3 and 14

std::optional<ConstantBlock> block_of(const DrawState& state, std::uint32_t binding) {
    const BufferRange range = state.uniform_buffers[vertex_slot][binding];
    if (range.empty())
        return std::nullopt;
    return ConstantBlock{range.address, std::as_bytes(std::span(range.bytes()))};
}

// The jitter in NDC from a camera block's projection rows, as the upscaler reads it.
std::array<float, 2> jitter_of(std::span<const std::byte> camera, VkExtent2D render) {
    // The array starts as zeros and the copy is cut to its 256 bytes, so a short block leaves
    // f[30] at 0 and yields no jitter instead of a division by zero.
    std::array<float, 64> f{};
    std::memcpy(f.data(), camera.data(), std::min(camera.size(), sizeof f));
    if (f[30] == 0)
        return {0, 0};
    const float x = f[18] / f[30], y = f[22] / f[30];
    // A pixel is 2 / width wide in NDC, so the limit of 1.15 / width is 0.575 of a pixel. At a
    // width of 1920 a quotient above about 0.0006 is not taken for jitter.
    if (std::abs(x) * float(render.width) > 1.15f || std::abs(y) * float(render.height) > 1.15f)
        return {0, 0};
    return {x, y};
}

// At least 640 wide and 16:9 within |9 w - 16 h| <= 128.
bool wide(VkExtent2D size) {
    // Signed 64-bit arithmetic keeps the difference from wrapping. 1920 by 1080 gives 17280 -
    // 17280 = 0 and passes; 1280 by 800 gives 11520 - 12800 = -1280 and does not.
    return size.width >= 640 &&
           std::abs(9 * std::int64_t(size.width) - 16 * std::int64_t(size.height)) <= 128;
}

bool has_stencil(VkFormat format) {
    return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT ||
           format == VK_FORMAT_D16_UNORM_S8_UINT;
}

}  // namespace

// With nothing set in the environment motion is on, and the all and log switches are off.
// pipelines_waited is not read here and keeps its default.
MotionPassSettings MotionPassSettings::from_environment() {
    MotionPassSettings settings;
    settings.motion.on = env::integer("KS_FSR_MV").value_or(1) != 0;
    settings.motion.all = env::integer("KS_FSR_MV_ALL").value_or(0) != 0;
    settings.log = env::integer("KS_FSR_MVLOG").value_or(0) != 0;
    settings.loop_limit = std::int32_t(env::integer("KS_VK_LOOPDEBUG").value_or(0));
    return settings;
}

namespace {

// Turns motion off where the device lacks what draw relies on: dynamic vertex input, push
// descriptors, and the motion format as a colour attachment.
MotionSettings decided(const Device& device, MotionSettings motion) {
    const bool attachment =
        (device.format_properties(VK_FORMAT_R16G16_SFLOAT).optimalTilingFeatures &
         VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) != 0;
    motion.on = motion.on && device.caps().vertex_input_dynamic && device.caps().push_descriptors &&
                attachment;
    return motion;
}

}  // namespace

// choice_ is built from the decided settings, not the caller's, so settings_ has to be initialised
// before it.
MotionPass::MotionPass(MotionPassParts parts, MotionPassSettings settings)
    : parts_(parts),
      settings_{decided(parts.device, settings.motion), settings.log, settings.loop_limit,
                settings.pipelines_waited},
      choice_(settings_.motion, parts.pairs) {}

MotionPass::~MotionPass() {
    // Goes first because it joins the compile thread, which may still be writing to an entry or
    // using layout_. After that the pipelines can be destroyed.
    compiler_.reset();
    const DeviceCalls& vk = parts_.device.calls();
    const VkDevice device = parts_.device.handle();
    pipelines_.destroy_all(vk, device);
    if (layout_)
        vk.vkDestroyPipelineLayout(device, layout_, nullptr);
    if (set_layout_)
        vk.vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
}

// Called for each newly claimed pipeline but does its work once, so the thread and the layouts
// exist only when a draw needs them.
void MotionPass::start_compiler() {
    if (compiler_)
        return;
    const DeviceCalls& vk = parts_.device.calls();
    const VkDevice device = parts_.device.handle();
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Binding numbers run from 1 to motion_most_bindings inclusive, the range that the constants
    // array in prepared can hold. Constant buffers are bound as storage buffers here, and draw has
    // to push them with the same type.
    for (std::uint32_t b = 1; b <= motion_most_bindings; ++b)
        bindings.push_back(
            {b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr});
    for (std::uint32_t b : {motion_previous_camera_binding, motion_previous_object_binding})
        bindings.push_back(
            {b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr});
    // The push flag is what allows vkCmdPushDescriptorSetKHR in draw, so no descriptor pool or set
    // is allocated.
    const VkDescriptorSetLayoutCreateInfo set{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR,
        .bindingCount = std::uint32_t(bindings.size()),
        .pBindings = bindings.data()};
    check(vk.vkCreateDescriptorSetLayout(device, &set, nullptr, &set_layout_),
          "vkCreateDescriptorSetLayout(V.device, &li, NULL, &g_mv_dl)");
    // The vertex stage owns bytes 0 to 15 and the fragment stage bytes 16 to 39. As the ranges do
    // not overlap, each can be pushed without naming the other's stage; 24 is the size of
    // FragmentConstants in draw.
    const VkPushConstantRange ranges[] = {
        {VK_SHADER_STAGE_VERTEX_BIT, 0, motion_fragment_push_offset},
        {VK_SHADER_STAGE_FRAGMENT_BIT, motion_fragment_push_offset, 24}};
    const VkPipelineLayoutCreateInfo layout{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                            .setLayoutCount = 1,
                                            .pSetLayouts = &set_layout_,
                                            .pushConstantRangeCount = 2,
                                            .pPushConstantRanges = ranges};
    check(vk.vkCreatePipelineLayout(device, &layout, nullptr, &layout_),
          "vkCreatePipelineLayout(V.device, &pli, NULL, &g_mv_pl)");
    compiler_ = std::make_unique<MotionCompiler>(
        MotionCompilerParts{.device = parts_.device,
                            .compiler = parts_.compiler,
                            .cache = parts_.cache,
                            .layout = layout_,
                            .negative_one_to_one = parts_.features.negative_one_to_one,
                            .depth_clamp = parts_.features.depth_clamp,
                            .loop_limit = settings_.loop_limit});
}

// A null result means dynamic rendering. The pipelines and draw both get their pass from here, so
// the two are compatible; the colour attachment is marked general because draw uses the motion
// image in that layout.
VkRenderPass MotionPass::render_pass(VkFormat depth) const {
    if (!parts_.render_pass)
        return VK_NULL_HANDLE;
    RenderPassKey key;
    key.colour_formats[0] = VK_FORMAT_R16G16_SFLOAT;
    key.colour_general[0] = 1;
    key.colour_count = 1;
    key.depth_format = depth;
    return parts_.render_pass(key);
}

bool MotionPass::pipeline_ready(const PreparedDraw& draw, VkFormat depth, MotionRequest& request) {
    const Stage& stage = draw.vertex;
    // Entries are keyed by the stage's serial and the depth format, since the format is part of
    // the pipeline.
    const auto lookup = pipelines_.find_or_claim(std::int32_t(stage.serial), depth);
    if (!lookup)
        return false;
    MotionPipelineEntry& entry = *lookup->entry;
    if (lookup->claimed) {
        // The layout has constant buffers only.
        const std::optional<StageDesc> desc =
            stage.storage_buffers || stage.texture_count || stage.storage_image_units
                ? std::nullopt
                : stage_desc_fill(draw.vertex_program, nvn_shader_stage::vertex, {});
        // The entry stays claimed but gets no job, so it never becomes ready and later draws with
        // this stage end at the state test below.
        if (!desc) {
            ++refused_stages_;
            return false;
        }
        start_compiler();
        // Stored before the job is queued: in the other order this could overwrite the state that
        // the compile thread stores through finish.
        entry.state.store(MotionPipelineState::making, std::memory_order_relaxed);
        // The code and constants are copied because the compile thread reads them after this draw
        // is over.
        compiler_->queue({.entry = &entry,
                          .stage = desc->stage,
                          .program = desc->program,
                          .key = stage.key,
                          .depth = depth,
                          .render_pass = render_pass(depth),
                          .code = {desc->code.begin(), desc->code.end()},
                          .constants = {desc->constants.begin(), desc->constants.end()}});
        // Without waiting, the draw that claims the entry goes without object motion, and later
        // ones have it once the pipeline is ready. With waiting, the calling thread stops here
        // until the whole queue is done.
        if (!settings_.pipelines_waited)
            return false;
        compiler_->wait_idle();
    }
    // The acquire load belongs with finish, which stores the state last: once ready is seen, the
    // pipeline and mask read below are seen too.
    if (entry.state.load(std::memory_order_acquire) != MotionPipelineState::ready)
        return false;
    request.pipeline = entry.pipeline;
    request.previous_mask = entry.previous_mask;
    return true;
}

// Returns true when a record was made for the draw. A false return costs the draw its own motion
// at most; the game's drawing is not touched.
bool MotionPass::prepared(const PreparedDraw& draw, std::int64_t game_frame, bool upscaler_on,
                          const MotionDepth& depth) {
    records_.decided();
    // Runs before the early returns, so the first draw of a new frame moves choice_ on even when
    // that draw is no candidate itself.
    if (game_frame != choice_.frame())
        choice_.frame_begin(game_frame);
    const DrawState& state = draw.state;
    MotionDraw candidate;
    for (std::uint32_t i = 0; i < state.colour_count; ++i)
        candidate.colour_targets |= state.colours[i].texture != nullptr;
    if (settings_.log && !candidate.colour_targets && depth.live && wide(depth.game_size)) {
        counts_.compute_streams += draw.stream_from_compute;
        counts_.storage_stages += draw.vertex.storage_buffers != 0;
    }
    if (draw.vertex.constant_buffers & (1u << 14))
        candidate.object = block_of(state, object_binding);
    // Keeps to depth-only draws with an object block: one that writes colour, or whose vertex
    // stage does not read constant buffer 14, ends here.
    if (candidate.colour_targets || !candidate.object)
        return false;
    candidate.camera = block_of(state, camera_binding);
    candidate.depth_live = depth.live;
    candidate.depth_size = depth.size;
    candidate.refused = draw.writes_storage;
    const bool target_fits = depth.live && wide(depth.size);
    MotionRequest request;
    // A refused draw claims no pipeline entry; nor does one without last frame's block or camera.
    candidate.pipeline_ready = [&] {
        // The cheap tests stand before pipeline_ready because that call may claim an entry, start
        // the compile thread and queue a job. It also fills request, whose pipeline and mask are
        // read after choose has accepted the draw.
        return !candidate.refused && upscaler_on && settings_.motion.on && target_fits &&
               pipeline_ready(draw, depth.format, request);
    };
    const MotionChoice choice = choice_.choose(candidate, upscaler_on);
    if (choice.refusal != MotionRefusal::none)
        return false;

    StreamRing& ring = parts_.ring;
    // The previous camera is the same for the whole frame, so it is copied once and shared by
    // later records. A restart of the ring makes the old copy's offset worthless and forces a new
    // one.
    const bool new_camera = (request.previous_mask & (1u << 3)) &&
                            (camera_frame_ != game_frame || camera_generation_ != ring.restarts());
    const auto aligned = [](std::uint64_t size) {
        // Rounds up to whole alignments: if the alignment were 256, a size of 300 would give 555 /
        // 256 * 256 = 512.
        return (size + StreamRing::alignment - 1) / StreamRing::alignment * StreamRing::alignment;
    };
    // The extra alignment covers a ring position that is not aligned yet. With an alignment of
    // 256, a 300-byte object and a 200-byte new camera need 512 + 256 + 256 = 1024 bytes. Testing
    // the sum first keeps a restart from falling between the two copies.
    if (ring.room() < aligned(choice.previous_object.size()) + StreamRing::alignment +
                          (new_camera ? aligned(choice.previous_camera.size()) : 0)) {
        ++counts_.no_room;
        return false;
    }
    // The offsets below belong to this generation of the ring, which the room above keeps.
    const std::uint64_t generation = ring.restarts();
    request.previous_object = {ring.put(choice.previous_object).offset,
                               choice.previous_object.size()};
    if (request.previous_mask & (1u << 3)) {
        if (new_camera) {
            camera_copy_ = {ring.put(choice.previous_camera).offset, choice.previous_camera.size()};
            // Frame and generation are noted together with the copy; new_camera compares both for
            // the next draw.
            camera_frame_ = game_frame;
            camera_generation_ = ring.restarts();
        }
        request.previous_camera = camera_copy_;
    }
    // Indexed by binding number, which is why it has one element more than motion_most_bindings.
    // Bindings beyond the end are left out, and gaps stay empty.
    std::array<MotionConstant, motion_most_bindings + 1> constants{};
    for (const BufferDescriptor& bound : draw.buffers)
        if (bound.binding < constants.size())
            constants[bound.binding] = {bound.buffer, bound.offset, bound.range};
    // A binding that points at the null buffer is emptied, so that it looks the same as one that
    // was not bound.
    for (MotionConstant& constant : constants)
        if (constant.buffer == parts_.null_buffer.handle())
            constant = {};
    const CoreDynamicValues& fixed = draw.fixed;
    // Holds the values the game's draw used. The replay must repeat them, since a different
    // viewport, bias or clamp would change the depths and fail the equal test.
    const MotionFixedState fixed_state{.viewport = fixed.viewport,
                                       .scissor = fixed.scissor,
                                       .cull = fixed.cull,
                                       .front_face = fixed.front_face,
                                       .depth_bias = fixed.depth_bias,
                                       .topology = draw.topology,
                                       .primitive_restart = draw.primitive_restart,
                                       .alpha_function = state.colour.alpha_test,
                                       .alpha_reference = state.alpha_reference,
                                       .point_size = state.point_size,
                                       .bias_constant = fixed.depth_bias_constant,
                                       .bias_clamp = fixed.depth_bias_clamp,
                                       .bias_slope = fixed.depth_bias_slope,
                                       .negative_one_to_one = fixed.negative_one_to_one,
                                       .depth_clamp = draw.depth_clamp,
                                       .upper_left = draw.upper_left};
    // The record gets the generation read before the copies, which draw compares later.
    // fixed_state is a local, so its pointer is good for the length of this call.
    return records_.make(request, {.game_frame = game_frame,
                                   .depth_target = depth.texture,
                                   .ring_generation = generation,
                                   .ring = ring.buffer().handle(),
                                   .null_buffer = parts_.null_buffer.handle(),
                                   .vertex_constants = draw.vertex.constant_buffers,
                                   .constants = constants,
                                   .bindings = draw.input_bindings,
                                   .attributes = draw.input_attributes,
                                   .buffers = draw.vertex_buffers,
                                   .offsets = draw.vertex_offsets,
                                   .stream_from_compute = draw.stream_from_compute,
                                   .state = &fixed_state});
}

// An upper estimate of what prepared puts into the ring for one draw. Rounding adds less than one
// alignment per block and the start at most one more, so two per block are enough as long as last
// frame's blocks are no larger than the current ones.
std::uint64_t MotionPass::ring_bytes(const DrawState& state) const {
    if (!settings_.motion.on)
        return 0;
    std::uint64_t bytes = 0;
    for (const std::uint32_t binding : {object_binding, camera_binding})
        bytes += state.uniform_buffers[vertex_slot][binding].size + 2 * StreamRing::alignment;
    return bytes;
}

bool MotionPass::recorded(const RecordedDraw& draw) {
    // waiting is tested first, so a draw for which prepared made no record skips complete.
    return records_.waiting() &&
           records_.complete(draw, draw.kept_indices, parts_.ring.buffer().handle());
}

int MotionPass::draw(VkCommandBuffer cmd, Image& motion, Image& depth, const void* depth_texture,
                     std::int64_t game_frame) {
    const std::vector<MotionDrawRecord> records = records_.take(game_frame, depth_texture);
    const std::span<const std::byte> now = choice_.camera(game_frame);
    const std::span<const std::byte> before = choice_.camera(game_frame - 1);
    // Both cameras are needed for the two jitters, and the image must have been created for use as
    // an attachment. Returning here leaves the camera pass's motion and the depth layout as they
    // were.
    if (records.empty() || now.empty() || before.empty() ||
        !(motion.info().usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT))
        return 0;
    const DeviceCalls& vk = parts_.device.calls();
    const VkExtent2D render{motion.info().extent.width, motion.info().extent.height};
    // Both frames are measured against the current render size, which sets the limit inside
    // jitter_of.
    const std::array<float, 2> jitter = jitter_of(now, render);
    const std::array<float, 2> previous_jitter = jitter_of(before, render);

    // The camera pass wrote the image; the dump of a test frame may have copied it since.
    record_memory_barrier(
        vk, cmd, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    depth.change_layout(cmd, ImageLayout::depth_attachment);
    // Loading keeps the camera's motion in each pixel that no object covers.
    const VkRenderingAttachmentInfo colour{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                                           .imageView = motion.view({.mode = ViewKey::attachment}),
                                           .imageLayout = VK_IMAGE_LAYOUT_GENERAL,
                                           .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
                                           .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
    // Loaded because the pipelines compare against it; they do not write depth.
    const VkRenderingAttachmentInfo depth_attachment{
        .sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
        .imageView = depth.view({.aspect = depth.aspect(), .mode = ViewKey::attachment}),
        .imageLayout = layout_access(ImageLayout::depth_attachment).layout,
        .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
    // A format with stencil attaches the same view a second time, because with dynamic rendering
    // the attachments must agree with the formats the pipelines were made with.
    const VkRenderingInfo rendering{
        .sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
        .renderArea = {{0, 0}, render},
        .layerCount = 1,
        .colorAttachmentCount = 1,
        .pColorAttachments = &colour,
        .pDepthAttachment = &depth_attachment,
        .pStencilAttachment = has_stencil(depth.info().format) ? &depth_attachment : nullptr};
    const VkRenderPass pass = render_pass(depth.info().format);
    if (pass) {
        const VkImageView views[] = {colour.imageView, depth_attachment.imageView};
        // No clear values are given, so the render pass must not clear either attachment.
        const VkRenderPassBeginInfo begin{
            .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
            .renderPass = pass,
            .framebuffer = parts_.framebuffers->get(pass, render.width, render.height, views),
            .renderArea = {{0, 0}, render}};
        vk.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    } else {
        vk.vkCmdBeginRendering(cmd, &rendering);
    }

    // Laid out like the push constant block in MotionCompiler::fragment_text: the vec4 first, the
    // vec2 16 bytes after it. A change to one needs the same change to the other.
    struct FragmentConstants {
        float size_jitter[4];
        float previous_jitter[2];
    };
    // A negative height: the game draws with the lower-left origin, so the picture's first row is
    // its bottom and up is +y in both the picture and clip space.
    const auto fragment_constants = [&](bool upper_left) {
        // For a render height of 1080 a lower-left draw passes -1080. The shader takes the
        // direction from the sign and the size from the absolute value.
        const float height = float(render.height) * (upper_left ? 1 : -1);
        return FragmentConstants{{float(render.width), height, jitter[0], jitter[1]},
                                 {previous_jitter[0], previous_jitter[1]}};
    };
    static_assert(sizeof(FragmentConstants) == 24);
    VkPipeline bound = VK_NULL_HANDLE;
    int drawn = 0;
    const std::uint64_t generation = parts_.ring.restarts();
    for (const MotionDrawRecord& record : records) {
        // The ring may have reused the bytes such a record points at, so drawing it could show
        // foreign constants or indices. One reading before the loop is enough, as nothing in the
        // loop puts data into the ring.
        if (record.ring_generation != generation)
            continue;
        if (record.pipeline != bound) {
            vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, record.pipeline);
            bound = record.pipeline;
        }
        // All state that the pipelines leave dynamic is set for each record, since neighbouring
        // records can share a pipeline and still differ here.
        const MotionFixedState& state = record.state;
        vk.vkCmdSetViewport(cmd, 0, 1, &state.viewport);
        vk.vkCmdSetScissor(cmd, 0, 1, &state.scissor);
        vk.vkCmdSetCullMode(cmd, state.cull);
        vk.vkCmdSetFrontFace(cmd, state.front_face);
        vk.vkCmdSetPrimitiveTopology(cmd, state.topology);
        vk.vkCmdSetPrimitiveRestartEnable(cmd, state.primitive_restart);
        vk.vkCmdSetDepthBiasEnable(cmd, state.depth_bias);
        vk.vkCmdSetDepthBias(cmd, state.bias_constant, state.bias_clamp, state.bias_slope);
        // Tests the same flags that start_compiler gave the compiler, so the command is recorded
        // just where the pipelines declare the state dynamic.
        if (parts_.features.negative_one_to_one)
            vk.vkCmdSetDepthClipNegativeOneToOneEXT(cmd, state.negative_one_to_one);
        if (parts_.features.depth_clamp)
            vk.vkCmdSetDepthClampEnableEXT(cmd, state.depth_clamp);
        vk.vkCmdSetVertexInputEXT(cmd, record.binding_count, record.bindings.data(),
                                  record.attribute_count, record.attributes.data());
        // Vulkan does not allow a bind of zero buffers; a stage without vertex streams skips it.
        if (record.binding_count > 0)
            vk.vkCmdBindVertexBuffers(cmd, 0, record.binding_count, record.buffers.data(),
                                      record.offsets.data());
        // The writes point into infos, so both arrays must live until the push below. A record may
        // hold at most 20 buffer bindings.
        std::array<VkDescriptorBufferInfo, 20> infos{};
        std::array<VkWriteDescriptorSet, 20> writes{};
        for (std::uint32_t i = 0; i < record.buffer_binding_count; ++i) {
            const MotionBufferBinding& binding = record.buffer_bindings[i];
            infos[i] = {binding.buffer, binding.offset, binding.range};
            writes[i] = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                         .dstBinding = binding.binding,
                         .descriptorCount = 1,
                         .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                         .pBufferInfo = &infos[i]};
        }
        vk.vkCmdPushDescriptorSetKHR(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0,
                                     record.buffer_binding_count, writes.data());
        // These 12 bytes sit at offset 0, within the 16 that the layout reserves for the vertex
        // stage.
        struct VertexConstants {
            std::uint32_t alpha_function;
            float alpha_reference, point_size;
        } const vertex{state.alpha_function, state.alpha_reference, state.point_size};
        vk.vkCmdPushConstants(cmd, layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof vertex, &vertex);
        const FragmentConstants fragment = fragment_constants(state.upper_left);
        vk.vkCmdPushConstants(cmd, layout_, VK_SHADER_STAGE_FRAGMENT_BIT,
                              motion_fragment_push_offset, sizeof fragment, &fragment);
        const MotionDrawParams& params = record.params;
        // For an indexed draw first counts indices and vertex_offset is added to each index;
        // otherwise first is the first vertex.
        if (params.indexed) {
            vk.vkCmdBindIndexBuffer(cmd, params.index_buffer, params.index_offset,
                                    params.index_type);
            vk.vkCmdDrawIndexed(cmd, params.count, params.instances, params.first,
                                params.vertex_offset, params.first_instance);
        } else {
            vk.vkCmdDraw(cmd, params.count, params.instances, params.first, params.first_instance);
        }
        ++drawn;
    }
    if (pass)
        vk.vkCmdEndRenderPass(cmd);
    else
        vk.vkCmdEndRendering(cmd);
    // Makes the finished vectors visible to the compute passes and copies that follow; the depth
    // then goes back to the layout in which shaders read it.
    record_memory_barrier(vk, cmd, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                          VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                          VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT);
    depth.change_layout(cmd, ImageLayout::shader_read);
    // velocity_draws is set back by presented, while drawn and passes go on as running totals.
    counts_.velocity_draws += drawn;
    counts_.drawn += drawn;
    ++counts_.passes;
    return drawn;
}

std::optional<std::string> MotionPass::presented(std::int64_t game_frame) {
    std::optional<std::string> line;
    // A line is built once every log_every frames, but the counters below are cleared on each
    // call, so the line's draw and block numbers describe a single frame. The pipeline numbers and
    // milliseconds are totals since the start.
    if (settings_.log && game_frame % MotionPassSettings::log_every == 0) {
        const MotionFrameCounts& c = choice_.counts();
        // There is no compiler until the first pipeline is queued, and its numbers then read as
        // zero.
        const int made = compiler_ ? compiler_->counts().made.load() : 0;
        const int failed = compiler_ ? compiler_->counts().failed.load() : 0;
        const double ms = compiler_ ? double(compiler_->counts().microseconds.load()) / 1000 : 0;
        line = fmt::sprintf(
            "nvn_vk_fsr: motion blocks, frame %lld: %d pre-pass draws, %d blocks: %d with last "
            "frame's bytes (%d of them changed), %d the game named no slot for, %d whose slot was "
            "not drawn last frame; %d draws with a vertex stream from a compute buffer, %d whose "
            "vertex stage reads a storage buffer; velocity pass: %d draws, %d pipelines so far "
            "(%.1f ms in all, %d stages without)\n",
            static_cast<long long>(game_frame), c.pre_pass_draws, c.blocks, c.with_previous,
            c.changed, c.unnamed, c.not_drawn, counts_.compute_streams, counts_.storage_stages,
            counts_.velocity_draws, made, ms, refused_stages_ + failed);
    }
    choice_.clear_counts();
    counts_.velocity_draws = counts_.compute_streams = counts_.storage_stages = 0;
    return line;
}

}  // namespace ks::gfx::vk
