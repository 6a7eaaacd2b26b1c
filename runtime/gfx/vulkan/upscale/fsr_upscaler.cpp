/*
 * Runs the upscaler on a scene's colour and depth: it records the camera motion pass, lets a
 * callback add object motion, then has either a vendor upscaler or passes 1 to 7 write the output
 * image, sharpens it if asked and copies the result back into the scene. The first run builds
 * samplers, layouts and pipelines, and any failure there turns the upscaler off for good. Images
 * are remade when sizes or formats change. Histories, the previous run's constants and the parity
 * carry over between runs, so one run must finish before the next begins.
 */
#include "gfx/vulkan/upscale/fsr_upscaler.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/env.h"
#include "base/files.h"
#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/upscale/host_passes.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t group = 8;

// Rounds up so that a partial group still covers the last pixels: 1280 by 8 is 160 groups, 1281 is
// 161. A size of 0 gives 0, which dispatch raises to 1.
std::uint32_t groups(std::uint32_t size, std::uint32_t per_group) {
    return (size + per_group - 1) / per_group;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// True when the format has all the wanted bits with optimal tiling, not just some of them.
bool has_features(const Device& device, VkFormat format, VkFormatFeatureFlags wanted) {
    return (device.format_properties(format).optimalTilingFeatures & wanted) == wanted;
}

// What the output format needs for a linear blit in either direction; run passes the answer to the
// choice of the output size.
constexpr VkFormatFeatureFlags blits = VK_FORMAT_FEATURE_BLIT_SRC_BIT |
                                       VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                       VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

// Compute writes made visible to what reads or writes next: the next pass, a draw, a copy.
void after_compute(const DeviceCalls& vk, VkCommandBuffer cmd) {
    record_memory_barrier(
        vk, cmd, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
        VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
            VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT | VK_ACCESS_2_TRANSFER_READ_BIT |
            VK_ACCESS_2_TRANSFER_WRITE_BIT);
}

// The counterpart for clears and copies. It must follow the clears in run, or the first pass could
// read an image before its clear has landed.
void after_transfer(const DeviceCalls& vk, VkCommandBuffer cmd) {
    record_memory_barrier(vk, cmd, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT |
                              VK_PIPELINE_STAGE_2_TRANSFER_BIT |
                              VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                          VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                              VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
}

// Covers the whole of mip 0, layer 0 on both sides. The first offsets stay zero from the
// initializer, and the depth of 1 is required for 2D images.
VkImageBlit whole_blit(VkExtent2D from, VkExtent2D to, VkImageAspectFlags aspect) {
    VkImageBlit blit{};
    blit.srcSubresource = {aspect, 0, 0, 1};
    blit.srcOffsets[1] = {std::int32_t(from.width), std::int32_t(from.height), 1};
    blit.dstSubresource = {aspect, 0, 0, 1};
    blit.dstOffsets[1] = {std::int32_t(to.width), std::int32_t(to.height), 1};
    return blit;
}

VkExtent2D extent_of(const Image& image) {
    return {image.info().extent.width, image.info().extent.height};
}

}  // namespace

// Unset variables leave the fixed output at 1, object motion on, no frame to dump and the current
// folder for dumps. KS_FSR_MV is off at 0 alone; other numbers turn it on.
FsrSettings FsrSettings::from_environment(int mode, float sharpness) {
    FsrSettings settings;
    settings.fixed_output = int(env::integer("KS_FSR_FIXOUT").value_or(1));
    settings.object_motion = env::integer("KS_FSR_MV").value_or(1) != 0;
    settings.sharpness = sharpness;
    settings.mode = mode;
    settings.motion_dump_frame = env::integer("KS_FSR_MVDUMP");
    settings.dump_folder = env::path("KS_SHOT_DIR").value_or(".");
    return settings;
}

// Makes no Vulkan objects. They wait for the first run, so a process that never upscales does not
// pay for compiling the passes.
FsrUpscaler::FsrUpscaler(const Device& device, Allocator& allocator, CommandStream& stream,
                         const ShaderCompiler& compiler, FsrPassSource passes, FsrSettings settings,
                         UpscalerExports exports)
    : device_(device),
      allocator_(allocator),
      stream_(stream),
      compiler_(compiler),
      passes_(std::move(passes)),
      settings_(settings),
      exports_(exports),
      fixed_output_(settings.fixed_output) {}

// Handles can be null here when prepare never ran or stopped halfway, hence the tests. Nothing
// waits for the GPU, so the owner must destroy this after the last command buffer using these
// pipelines has finished.
FsrUpscaler::~FsrUpscaler() {
    const DeviceCalls& vk = device_.calls();
    const VkDevice handle = device_.handle();
    for (VkPipeline pipeline : pipelines_)
        if (pipeline)
            vk.vkDestroyPipeline(handle, pipeline, nullptr);
    for (VkPipelineLayout layout : layouts_)
        if (layout)
            vk.vkDestroyPipelineLayout(handle, layout, nullptr);
    for (VkDescriptorSetLayout layout : set_layouts_)
        if (layout)
            vk.vkDestroyDescriptorSetLayout(handle, layout, nullptr);
    for (VkSampler sampler : samplers_)
        if (sampler)
            vk.vkDestroySampler(handle, sampler, nullptr);
}

// Logs just the first reason, but clears the published size and calls the callback on each call.
// The state is set first, so a callback that asks for it already sees -1. Nothing in this class
// leaves that state again, which is why prepare is not retried on later frames.
void FsrUpscaler::turn_off(const std::string& reason) {
    if (state_ != -1)
        core::buffered_printf("nvn_vk_fsr: FSR is off: %s\n", reason.c_str());
    state_ = -1;
    exports_.publish(0, 0);
    if (on_off_)
        on_off_();
}

// Gives the first reason the device can't run the passes, or nothing when it can. The format
// lookup is a parameter, so the decision depends on plain values and not on a Device.
std::optional<std::string> fsr_refusal(
    bool push_descriptors, bool write_without_format,
    const std::function<VkFormatFeatureFlags(VkFormat)>& features) {
    const auto has = [&](VkFormat format, VkFormatFeatureFlags wanted) {
        return (features(format) & wanted) == wanted;
    };
    if (!push_descriptors)
        return "the device has no VK_KHR_push_descriptor";
    if (!write_without_format)
        return "the device has no shaderStorageImageWriteWithoutFormat";
    // The loop stops at image 21 because the last three images have no format of their own; run
    // settles theirs from the scene. The Lanczos table is skipped since it is sampled but not
    // bound as storage.
    for (int i = 0; i <= fsr_image::motion_vectors; ++i) {
        if (i == fsr_image::lanczos)
            continue;
        const VkFormat format = fsr_images[i].format;
        if (!has(format, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT))
            return fmt::format("no storage images of format {}", int(format));
    }
    // R32_UINT is used by the pyramid counter and the previous depth, and the loop above tested it
    // for plain storage only.
    if (!has(VK_FORMAT_R32_UINT, VK_FORMAT_FEATURE_STORAGE_IMAGE_ATOMIC_BIT))
        return "no image atomics on R32_UINT";
    return std::nullopt;
}

std::optional<std::string> fsr_device_refusal(const Device& device) {
    return fsr_refusal(
        device.caps().push_descriptors,
        device.features().core.features.shaderStorageImageWriteWithoutFormat,
        [&](VkFormat format) { return device.format_properties(format).optimalTilingFeatures; });
}

// Builds what all runs share: two samplers, the constant ring, then a set layout, pipeline layout
// and pipeline for each pass. A refused device, absent texts or a failed compile turns the
// upscaler off and returns false; objects made up to then stay in their arrays for the destructor.
// State becomes 1 only after the last pipeline exists.
bool FsrUpscaler::prepare() {
    const auto start = std::chrono::steady_clock::now();
    // The device first: without these no pass can run, whatever its source.
    if (const std::optional<std::string> refusal = fsr_device_refusal(device_)) {
        turn_off(*refusal);
        return false;
    }
    Result<FsrPassTexts> texts = passes_();
    if (!texts) {
        turn_off(texts.error());
        return false;
    }

    const DeviceCalls& vk = device_.calls();
    const VkDevice handle = device_.handle();
    // Index 0 is nearest and 1 is linear, the order in which dispatch binds them. Clamping stops
    // reads past an edge from wrapping to the opposite side, and the high maxLod leaves the whole
    // mip chain reachable.
    for (int i = 0; i < 2; ++i) {
        const VkFilter filter = i == 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
        const VkSamplerCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
            .magFilter = filter,
            .minFilter = filter,
            .mipmapMode = i == 0 ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR,
            .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
            .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
            .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
            .maxLod = 1000};
        check(vk.vkCreateSampler(handle, &info, nullptr, &samplers_[i]),
              "vkCreateSampler(V.device, &si, NULL, &F.smp[i])");
    }
    ring_ = std::make_unique<ConstantRing>(device_, allocator_);
    for (int pass = 0; pass < fsr_pass_count; ++pass) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const PassBinding& binding : fsr_passes[pass].bindings) {
            const VkDescriptorType type =
                binding.kind == BindingKind::sampled   ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                : binding.kind == BindingKind::storage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                                       : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            bindings.push_back({binding.binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        }
        // dispatch leaves the samplers out for the same pass; the two conditions must agree, as a
        // push may not write a binding its layout lacks.
        if (pass != camera_pass)
            for (std::uint32_t binding : {nearest_sampler_binding, linear_sampler_binding})
                bindings.push_back(
                    {binding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        // With push descriptors the bindings are recorded straight into the command buffer, so
        // there is no pool to size and no set to keep alive until the GPU is done.
        const VkDescriptorSetLayoutCreateInfo set{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR,
            .bindingCount = std::uint32_t(bindings.size()),
            .pBindings = bindings.data()};
        check(vk.vkCreateDescriptorSetLayout(handle, &set, nullptr, &set_layouts_[pass]),
              "vkCreateDescriptorSetLayout(V.device, &li, NULL, &F.dl[p])");
        const VkPipelineLayoutCreateInfo layout{
            .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
            .setLayoutCount = 1,
            .pSetLayouts = &set_layouts_[pass]};
        check(vk.vkCreatePipelineLayout(handle, &layout, nullptr, &layouts_[pass]),
              "vkCreatePipelineLayout(V.device, &pli, NULL, &F.pl[p])");
    }
    for (int pass = 0; pass < fsr_pass_count; ++pass) {
        // The conditional yields a temporary string in all three cases, and binding it to a const
        // reference keeps it alive for the loop body. Pass 1 takes text 0 and pass 7 text 6,
        // because the camera and sharpening passes bring their own source.
        const std::string& text = pass == camera_pass    ? std::string(camera_motion_source)
                                  : pass == sharpen_pass ? std::string(sharpen_source)
                                                         : (*texts)[pass - 1];
        const std::string label = fmt::format("FSR pass {}", fsr_passes[pass].label);
        const VkShaderModule module =
            compiler_.module(device_, CompileStage::compute, text, label.c_str());
        if (!module) {
            turn_off("a pass did not compile (the line before names it)");
            return false;
        }
        const VkComputePipelineCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
            .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                      .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                      .module = module,
                      .pName = "main"},
            .layout = layouts_[pass]};
        const VkResult made =
            vk.vkCreateComputePipelines(handle, hooks_.cache, 1, &info, nullptr, &pipelines_[pass]);
        // A pipeline doesn't need its module once created, so the module goes on success and
        // failure alike, before the result is tested.
        vk.vkDestroyShaderModule(handle, module, nullptr);
        if (made != VK_SUCCESS) {
            pipelines_[pass] = VK_NULL_HANDLE;
            turn_off("vkCreateComputePipelines failed");
            return false;
        }
    }
    core::buffered_printf("nvn_vk_fsr: FSR 3.1.4 ready (9 compute pipelines, %.0f ms)\n",
                          ms_since(start));
    state_ = 1;
    return true;
}

// Hands the images to the stream inside empty callbacks, so each lives until the stream drops its
// callback and commands already recorded can still use it. The moves leave null pointers, which
// makes the next run see no output image and rebuild everything. Pipelines and samplers are kept.
void FsrUpscaler::retire_images() {
    for (std::shared_ptr<Image>& image : images_)
        if (image)
            stream_.retire([kept = std::move(image)] {});
    sizes_ = {};
    result_ = -1;
    fixed_output_.forget();
}

// Makes the images whose format, extent or level count no longer fit and keeps the rest: when just
// the natural size changes, one image is replaced. Kept images still hold old content, so run
// clears all but the Lanczos table after a remake. New images start in the general layout, where
// the passes bind them.
void FsrUpscaler::make_resources(VkCommandBuffer cmd, const FsrSizes& sizes,
                                 VkFormat scene_format) {
    const auto start = std::chrono::steady_clock::now();
    // Object motion is drawn into the motion vectors, so that image becomes a colour attachment
    // only when the setting, the device capability and the format all permit it.
    const bool motion_attachment =
        settings_.object_motion && device_.caps().vertex_input_dynamic &&
        has_features(device_, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT);
    int made = 0;
    bool lanczos_made = false;
    for (int i = 0; i < fsr_image_count; ++i) {
        const VkFormat format = fsr_image_format(i, output_format_);
        const VkExtent2D extent = fsr_image_extent(i, sizes);
        const std::uint32_t levels = fsr_image_levels(i, sizes);
        if (const Image* old = images_[i].get();
            old && old->info().format == format && old->info().extent.width == extent.width &&
            old->info().extent.height == extent.height && old->info().levels == levels)
            continue;
        if (images_[i])
            stream_.retire([kept = std::move(images_[i])] {});
        ImageInfo info{.format = format,
                       .extent = {extent.width, extent.height, 1},
                       .levels = levels,
                       .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT};
        // Storage use is left off the Lanczos image because fsr_refusal doesn't ask for it on that
        // format; requesting it could fail on a device that was accepted.
        if (i != fsr_image::lanczos)
            info.usage |= VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        if (i == fsr_image::motion_vectors && motion_attachment)
            info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        images_[i] = std::make_shared<Image>(device_, allocator_, info);
        images_[i]->change_layout(cmd, ImageLayout::general);
        lanczos_made |= i == fsr_image::lanczos;
        ++made;
    }
    // The table has a fixed size and format, so it is uploaded once and survives later remakes
    // until retire_images drops it. It holds 128 values of 16 bits, 256 bytes, for a 128 x 1
    // image.
    if (lanczos_made) {
        const std::array<std::int16_t, 128> table = lanczos_table();
        Buffer upload =
            Buffer::create(device_, allocator_, sizeof table, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        std::memcpy(upload.mapped(), table.data(), sizeof table);
        const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                       .imageExtent = {128, 1, 1}};
        Image& lanczos = *images_[fsr_image::lanczos];
        lanczos.change_layout(cmd, ImageLayout::transfer_destination);
        device_.calls().vkCmdCopyBufferToImage(cmd, upload.handle(), lanczos.handle(),
                                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        lanczos.change_layout(cmd, ImageLayout::general);
        // The copy is recorded here but runs later, so the stream must hold the upload buffer
        // beyond this function.
        stream_.retire([kept = std::make_shared<Buffer>(std::move(upload))] {});
    }
    sizes_ = sizes;
    made_for_scene_ = scene_format;
    ++counters_.resources_made;
    const bool blitted = output_format_ != scene_format;
    core::buffered_printf(
        "nvn_vk_fsr: resources for %dx%d, output %dx%d (%s): %d of %d images made, %.1f ms\n",
        int(sizes.render.width), int(sizes.render.height), int(sizes.output.width),
        int(sizes.output.height), blitted ? "RGBA16F, blitted" : "in the scene's format", made,
        fsr_image_count, ms_since(start));
}

// Views for sampled and storage bindings; constants have no image (index -1) and must not come
// here. Sampling a whole image takes all its levels, while storage takes one. For a 32 x 18 scene
// the pyramid is 16 x 9 with 5 levels, so resource 40, which wants level 5, binds level 4.
VkImageView FsrUpscaler::resource_view(int resource, BindingKind kind) {
    if (resource == fsr_resource::scene_colour)
        return scene_colour_->view({.aspect = VK_IMAGE_ASPECT_COLOR_BIT});
    if (resource == fsr_resource::scene_depth)
        return scene_depth_->view({.aspect = VK_IMAGE_ASPECT_DEPTH_BIT});
    const ResourceImage target = fsr_resource_image(resource, parity_);
    Image& image = *images_[target.image];
    if (kind == BindingKind::sampled && target.whole)
        return image.view({});
    // A small pyramid has fewer than six levels: the missing ones bind its last.
    const std::uint32_t level = std::min(target.level, image.info().levels - 1);
    return image.view({.base_level = level, .levels = 1, .mode = ViewKey::storage});
}

// Records one pass: pushes its bindings, dispatches at least one group each way and ends with a
// barrier, so the next pass can read what this one wrote. The pass's constants must already have
// an offset in block_offsets_, and the scene pointers must be set.
void FsrUpscaler::dispatch(VkCommandBuffer cmd, int pass, std::uint32_t x, std::uint32_t y) {
    const DeviceCalls& vk = device_.calls();
    std::vector<VkDescriptorImageInfo> images;
    std::vector<VkDescriptorBufferInfo> buffers;
    const auto& bindings = fsr_passes[pass].bindings;
    // The writes keep pointers into these two vectors, so they must not reallocate while being
    // filled. The extra two places are for the samplers.
    images.reserve(bindings.size() + 2);
    buffers.reserve(bindings.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (const PassBinding& binding : bindings) {
        VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                   .dstBinding = binding.binding,
                                   .descriptorCount = 1};
        if (binding.kind == BindingKind::uniform) {
            buffers.push_back({ring_->buffer(), block_offsets_[binding.resource],
                               ConstantRingCursor::descriptor_range});
            write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            write.pBufferInfo = &buffers.back();
        } else {
            // The upscaler's own images are bound in the general layout, while scene images are
            // described in whichever layout they are in now, since a mismatch is invalid in
            // Vulkan.
            VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL;
            if (binding.resource == fsr_resource::scene_colour)
                layout = layout_access(scene_colour_->layout()).layout;
            else if (binding.resource == fsr_resource::scene_depth)
                layout = layout_access(scene_depth_->layout()).layout;
            images.push_back(
                {VK_NULL_HANDLE, resource_view(binding.resource, binding.kind), layout});
            write.descriptorType = binding.kind == BindingKind::sampled
                                       ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                       : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
            write.pImageInfo = &images.back();
        }
        writes.push_back(write);
    }
    if (pass != camera_pass)
        for (int i = 0; i < 2; ++i) {
            images.push_back({samplers_[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
            writes.push_back(
                {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                 .dstBinding = i == 0 ? nearest_sampler_binding : linear_sampler_binding,
                 .descriptorCount = 1,
                 .descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER,
                 .pImageInfo = &images.back()});
        }
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipelines_[pass]);
    vk.vkCmdPushDescriptorSetKHR(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layouts_[pass], 0,
                                 std::uint32_t(writes.size()), writes.data());
    // The marks before and after the dispatch carry the frame and pass number, so a device loss
    // can be narrowed to one pass.
    const CheckpointRecord mark{.frame = run_frame_,
                                .kind = CheckpointKind::upscaler_pass,
                                .stages = {std::uint64_t(pass), 0, 0}};
    if (hooks_.checkpoints)
        checkpoint_mark(vk, cmd, *hooks_.checkpoints, mark);
    vk.vkCmdDispatch(cmd, std::max(x, 1u), std::max(y, 1u), 1);
    if (hooks_.checkpoints)
        checkpoint_mark(vk, cmd, *hooks_.checkpoints,
                        {.frame = mark.frame, .kind = CheckpointKind::end, .stages = mark.stages});
    after_compute(vk, cmd);
}

// Clears all levels of an image, which must be in the general layout. The two R32_UINT images take
// `u`; the others take `a` and `b` as their first two channels, with the rest 0. The colour value
// is a union, so filling the wrong member would store the bits of another type. Callers add the
// barrier.
void FsrUpscaler::clear(VkCommandBuffer cmd, int image, float a, float b, std::uint32_t u) {
    VkClearColorValue value{};
    if (image == fsr_image::pyramid_counter || image == fsr_image::previous_depth)
        value.uint32[0] = u;
    else {
        value.float32[0] = a;
        value.float32[1] = b;
    }
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                        1};
    device_.calls().vkCmdClearColorImage(cmd, images_[image]->handle(), VK_IMAGE_LAYOUT_GENERAL,
                                         &value, 1, &range);
}

// Upscales one scene. It returns without recording anything when the upscaler is off, can't be
// prepared, or gets colour and depth of different sizes. Otherwise both scene images end up ready
// for shader reads, with the result in the image that result_ names.
void FsrUpscaler::run(const FsrScene& scene) {
    if (state_ == -1 || (state_ == 0 && !prepare()))
        return;
    const VkExtent3D colour_extent = scene.colour.info().extent;
    const VkExtent3D depth_extent = scene.depth.info().extent;
    if (colour_extent.width != depth_extent.width || colour_extent.height != depth_extent.height)
        return;
    const DeviceCalls& vk = device_.calls();
    const VkFormat scene_format = scene.colour.info().format;

    FsrSizes sizes;
    sizes.render = {colour_extent.width, colour_extent.height};
    sizes.natural = natural_output_size(sizes.render, scene.scaled_size);
    // The passes write the output as a storage image. A scene format that can't be one is replaced
    // by RGBA16F, and copy_results then has to convert on the way back.
    const bool storage =
        has_features(device_, scene_format,
                     VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
    const VkFormat output_format = storage ? scene_format : VK_FORMAT_R16G16B16A16_SFLOAT;
    sizes.output = fixed_output_.choose(sizes.natural, scene.picture_scale, scene.game_frame,
                                        has_features(device_, output_format, blits));

    // Dispatches, clears and copies are not allowed inside a render pass, so recording continues
    // in a command buffer outside one.
    VkCommandBuffer cmd = stream_.outside_pass();
    if (hooks_.pass_mark)
        hooks_.pass_mark();
    record_memory_barrier(vk, cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          VK_ACCESS_2_MEMORY_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                          VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                              VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // The draws after the last run sampled its result in their own layout.
    for (const int own : {fsr_image::output, fsr_image::sharpened, fsr_image::natural})
        if (images_[own])
            images_[own]->change_layout(cmd, ImageLayout::general);
    // The last condition catches a change the format test misses: a scene that needed the RGBA16F
    // fallback is followed by one that really is RGBA16F. The output format is equal, but the
    // scene behind the histories is another.
    const bool remake = !images_[fsr_image::output] || !(sizes == sizes_) ||
                        output_format != output_format_ ||
                        (storage && scene_format != made_for_scene_);
    output_format_ = output_format;
    if (remake)
        make_resources(cmd, sizes, scene_format);

    // The camera step learns of a remake because new images hold no history. Its result feeds all
    // the constants below, and fsr_constants also needs previous_ from the last run, so previous_
    // is replaced only at the end.
    const CameraStep camera =
        camera_.step(scene.camera, sizes.render, scene.game_frame, scene.seconds, remake);
    run_frame_ = scene.game_frame;
    constants_ = fsr_constants(camera, sizes.render, sizes.output, previous_, scene.upper_left);
    exports_.publish_phases(std::int32_t(constants_.jitter_phase_count));
    // Offsets are stored under the resource number of the constants, where dispatch looks them up
    // by binding. Sharpening constants follow later, if that pass runs at all.
    block_offsets_[fsr_resource::camera_constants] =
        ring_->put(camera_motion_constants(camera, sizes.render, scene.upper_left));
    block_offsets_[fsr_resource::fsr_constants] = ring_->put(constants_);
    block_offsets_[fsr_resource::pyramid_constants] = ring_->put(pyramid_constants(sizes.render));

    // resource_view and dispatch reach the scene through these pointers, so they must be set
    // before the first pass, which samples the depth.
    scene_colour_ = &scene.colour;
    scene_depth_ = &scene.depth;
    scene.colour.change_layout(cmd, ImageLayout::shader_read);
    scene.depth.change_layout(cmd, ImageLayout::shader_read);

    if (remake) {
        for (int i = 0; i < fsr_image_count; ++i)
            if (i != fsr_image::lanczos)
                clear(cmd, i, 0, 0, 0);
        // Some images are cleared a second time below with other values. Without this barrier
        // between transfers the zero could land last, for example over the 1.0 of the previous
        // depth.
        record_memory_barrier(vk, cmd, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                              VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                              VK_ACCESS_2_TRANSFER_WRITE_BIT);
    }
    // On a reset the accumulation image that pass 5 samples this run is emptied, so the old scene
    // doesn't bleed into the new one. Its partner needs no clear because pass 5 writes it.
    if (camera.reset) {
        clear(cmd, fsr_image::accumulation + parity_, 0, 0);
        clear(cmd, fsr_image::frame_info, -1, 1);
        ++counters_.resets;
    }
    clear(cmd, fsr_image::previous_depth, 0, 0, 0x3F800000u);  // the bits of 1.0f
    clear(cmd, fsr_image::pyramid_counter, 0, 0, 0);
    clear(cmd, fsr_image::luma_pyramid, 0, 0);
    after_transfer(vk, cmd);

    const std::uint32_t w = sizes.render.width, h = sizes.render.height;
    const std::uint32_t ow = sizes.output.width, oh = sizes.output.height;
    // Camera motion comes first and fills the motion vectors from depth; object motion is then
    // drawn over it. Generation, the vendor and passes 1 to 7 all take the combined vectors, so
    // this order must hold.
    dispatch(cmd, camera_pass, groups(w, group), groups(h, group));
    // The test of a named frame: the vectors before and after the object motion.
    const bool dump = settings_.motion_dump_frame == scene.game_frame;
    std::optional<Buffer> before;
    if (dump)
        before = copy_motion(cmd);
    // After a reset there is no earlier frame to measure object motion against, so the camera's
    // vectors stand alone.
    int velocity_draws = 0;
    if (!camera.reset && object_motion_)
        velocity_draws =
            object_motion_(cmd, *images_[fsr_image::motion_vectors], scene.depth, scene.game_frame);
    if (dump) {
        const Buffer after = copy_motion(cmd);
        stream_.barrier_to_host();
        // The copies are only recorded until now, and the CPU can't read either buffer before the
        // GPU has finished. This stall happens on the one named frame. The command buffer is
        // fetched again below, and the rest of the run goes into that one.
        stream_.wait_all();
        write_motion(*before, scene.game_frame, 0);
        write_motion(after, scene.game_frame, 1);
        core::buffered_printf(
            "nvn_vk_fsr: TEST: motion vectors of frame %lld written (%dx%d, %d velocity draws)\n",
            static_cast<long long>(scene.game_frame), int(w), int(h), velocity_draws);
        cmd = stream_.outside_pass();
    }

    const NearFar planes =
        near_far_of({constants_.device_to_view_depth[0], constants_.device_to_view_depth[1],
                     constants_.device_to_view_depth[2], constants_.device_to_view_depth[3]});
    run_reset_ = camera.reset;
    // tan_half_vertical is the tangent of half the view angle: 0.5 gives 2 * atan(0.5), about
    // 0.927 radians or 53 degrees. The view-to-clip matrix is floats 16 to 31 of the camera block.
    run_camera_ = {.near = planes.near,
                   .far = planes.far,
                   .vertical_fov = 2 * std::atan(camera.depth.tan_half_vertical),
                   .jitter_px = {constants_.jitter_offset[0], constants_.jitter_offset[1]}};
    std::copy_n(scene.camera.f.begin() + 16, 16, run_camera_.view_to_clip.begin());
    if (generation_)
        prepare_generation(cmd, scene, camera, planes);

    bool vendor_done = false;
    // The vendor writes the same output image as pass 7, so sharpening and copying back don't care
    // who made it. The motion vectors are lent in a shader-read layout and return to general
    // whatever the outcome. Its work gets a barrier here since it bypasses dispatch. After a
    // failure the pointer is dropped, and passes 1 to 7 do this frame and later ones.
    if (vendor_) {
        Image& motion = *images_[fsr_image::motion_vectors];
        motion.change_layout(cmd, ImageLayout::shader_read);
        UpscaleFrame frame{
            .cmd = cmd,
            .colour = vendor_image(scene.colour, VK_IMAGE_ASPECT_COLOR_BIT),
            .depth = vendor_image(scene.depth, VK_IMAGE_ASPECT_DEPTH_BIT),
            .motion = vendor_image(motion, VK_IMAGE_ASPECT_COLOR_BIT),
            .output = vendor_image(*images_[fsr_image::output], VK_IMAGE_ASPECT_COLOR_BIT),
            .render = sizes.render,
            .output_size = sizes.output,
            .jitter_px = {constants_.jitter_offset[0], constants_.jitter_offset[1]},
            .frame_ms = camera.delta_seconds * 1000,
            .reset = camera.reset,
            .vertical_fov = 2 * std::atan(camera.depth.tan_half_vertical),
            .game_frame = scene.game_frame,
            .mode = settings_.mode};
        frame.near = planes.near;
        frame.far = planes.far;
        vendor_done = vendor_->evaluate(frame);
        motion.change_layout(cmd, ImageLayout::general);
        if (vendor_done) {
            after_compute(vk, cmd);
            ++counters_.vendor_frames;
        } else {
            vendor_ = nullptr;
        }
    }
    if (!vendor_done) {
        // The order follows the data: pass 1 writes the luma that pass 2 reads, pass 3 fills the
        // pyramid that pass 4 samples, pass 5 uses the shading change from pass 4, and pass 7
        // combines the results. Pyramid passes count groups of 64 pixels: 1280 x 720 gives 20 x
        // 12. Pass 7 alone covers the output size.
        dispatch(cmd, 1, groups(w, group), groups(h, group));
        dispatch(cmd, 2, groups(w, 64), groups(h, 64));
        dispatch(cmd, 3, groups(w, 64), groups(h, 64));
        dispatch(cmd, 4, groups(w / 2, group), groups(h / 2, group));
        dispatch(cmd, 5, groups(w, group), groups(h, group));
        dispatch(cmd, 6, groups(w, group), groups(h, group));
        dispatch(cmd, 7, groups(ow, group), groups(oh, group));
        // The parity alternates 0, 1, 0, 1 and stays regular when the counter wraps from 15 to 0,
        // as 16 is even. It moves only when these passes ran, because a vendor frame writes none
        // of their histories.
        frame_counter_ = (frame_counter_ + 1) % 16;
        parity_ = frame_counter_ & 1;
    }

    result_ = fsr_image::output;
    // At a sharpness of 0 or below the pass is skipped and the output image itself is the result.
    // Otherwise it reads the output and writes a separate image.
    if (settings_.sharpness > 0) {
        block_offsets_[fsr_resource::sharpen_constants] =
            ring_->put(sharpen_constants(settings_.sharpness, sizes.output));
        dispatch(cmd, sharpen_pass, groups(ow, group), groups(oh, group));
        result_ = fsr_image::sharpened;
    }
    copy_results(cmd, scene.colour);

    previous_ = {sizes.render,
                 sizes.output,
                 {constants_.jitter_offset[0], constants_.jitter_offset[1]},
                 constants_.frame_index};
    exports_.publish(std::int32_t(w), h);
    // The counter is raised inside the test, so the first run prints its sizes and the periodic
    // line comes at runs 1800, 3600 and so on.
    if (counters_.runs++ == 0)
        core::buffered_printf(
            "nvn_vk_fsr: first run at %dx%d to %dx%d (%d jitter phases) before a %s draw, jitter "
            "%.3f, %.3f px\n",
            int(w), int(h), int(ow), int(oh), int(constants_.jitter_phase_count),
            scene.kind == FsrDrawKind::tone_map ? "tonemap" : "bloom downsample",
            double(constants_.jitter_offset[0]), double(constants_.jitter_offset[1]));
    else if (counters_.runs % 1800 == 0)
        core::buffered_printf(
            "nvn_vk_fsr: %lld runs, %lld history resets, %lld tonemaps without FSR, jitter %.3f, "
            "%.3f px\n",
            static_cast<long long>(counters_.runs), static_cast<long long>(counters_.resets),
            static_cast<long long>(counters_.tone_maps_without),
            double(constants_.jitter_offset[0]), double(constants_.jitter_offset[1]));
}

// Stands in for a run when a tone map comes without one: it stretches the scene linearly into an
// image of the natural size and returns that, or null when it can't. It relies on images from an
// earlier run, so the scene must have that run's render size, one sample and a blittable format.
// The returned image stays owned by the upscaler, and later runs overwrite it.
Image* FsrUpscaler::blit_scene(Image& scene) {
    if (state_ != 1 || !images_[fsr_image::output])
        return nullptr;
    const ImageInfo& info = scene.info();
    const VkExtent2D render = sizes_.render;
    if (info.extent.width != render.width || info.extent.height != render.height ||
        info.samples != VK_SAMPLE_COUNT_1_BIT || scene.aspect() != VK_IMAGE_ASPECT_COLOR_BIT ||
        !has_features(
            device_, info.format,
            VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) ||
        !has_features(device_, output_format_, VK_FORMAT_FEATURE_BLIT_DST_BIT))
        return nullptr;
    // When the natural and output sizes are equal the natural image is a mere 1 x 1, so the copy
    // has to go into the output image.
    const bool natural = sizes_.natural.width != sizes_.output.width ||
                         sizes_.natural.height != sizes_.output.height;
    Image& copy = *images_[natural ? fsr_image::natural : fsr_image::output];
    const VkCommandBuffer cmd = stream_.outside_pass();
    scene.change_layout(cmd, ImageLayout::transfer_source);
    copy.change_layout(cmd, ImageLayout::transfer_destination);
    const VkImageBlit blit =
        whole_blit(render, natural ? sizes_.natural : sizes_.output, VK_IMAGE_ASPECT_COLOR_BIT);
    device_.calls().vkCmdBlitImage(cmd, scene.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   copy.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                                   VK_FILTER_LINEAR);
    copy.change_layout(cmd, ImageLayout::general);
    scene.change_layout(cmd, ImageLayout::shader_read);
    ++counters_.tone_maps_without;
    return &copy;
}

// Hands frame generation this frame's depth, motion and camera; with no window picture size it
// does nothing. It runs after the motion vectors are complete and returns them to the general
// layout that the passes expect.
void FsrUpscaler::prepare_generation(VkCommandBuffer cmd, const FsrScene& scene,
                                     const CameraStep& camera, const NearFar& planes) {
    const WindowPicture window = window_ ? window_() : WindowPicture{};
    if (!window.size)
        return;
    Image& motion = *images_[fsr_image::motion_vectors];
    motion.change_layout(cmd, ImageLayout::shader_read);
    // Floats 51, 55 and 59 are the last entries of the rows starting at 48, 52 and 56. The third
    // view row points backwards, so a row of (0, 0, 1) becomes a forward of (0, 0, -1).
    const std::array<float, 64>& f = scene.camera.f;
    GenerationInputs inputs{
        .cmd = cmd,
        .picture = window.size,
        .picture_format = window.format,
        .hudless = window.hudless,
        .hud_allowed = window.hud_allowed,
        .render = sizes_.render,
        .jitter_px = {constants_.jitter_offset[0], constants_.jitter_offset[1]},
        .frame_ms = camera.delta_seconds * 1000,
        .reset = camera.reset,
        .near = planes.near,
        .far = planes.far,
        .vertical_fov = run_camera_.vertical_fov,
        .depth = vendor_image(scene.depth, VK_IMAGE_ASPECT_DEPTH_BIT),
        .motion = vendor_image(motion, VK_IMAGE_ASPECT_COLOR_BIT),
        // The camera copy's position column and the view's rows: right, up, and back.
        .position = {f[51], f[55], f[59]},
        .up = {f[4], f[5], f[6]},
        .right = {f[0], f[1], f[2]},
        .forward = {-f[8], -f[9], -f[10]},
        .game_frame = scene.game_frame};
    generation_->prepare(inputs);
    motion.change_layout(cmd, ImageLayout::general);
}

// Records a copy of the motion vectors into a new buffer; the contents are valid only once the GPU
// has finished. Two 16-bit floats make 4 bytes a pixel, so 1280 x 720 takes 3,686,400 bytes.
Buffer FsrUpscaler::copy_motion(VkCommandBuffer cmd) {
    const VkExtent2D size = sizes_.render;
    Buffer vectors = Buffer::create(device_, allocator_, VkDeviceSize{size.width} * size.height * 4,
                                    VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   .imageExtent = {size.width, size.height, 1}};
    Image& motion = *images_[fsr_image::motion_vectors];
    motion.change_layout(cmd, ImageLayout::transfer_source);
    device_.calls().vkCmdCopyImageToBuffer(
        cmd, motion.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vectors.handle(), 1, &region);
    motion.change_layout(cmd, ImageLayout::general);  // the object motion writes it after the copy
    return vectors;
}

// Writes raw rows without a header, so the size goes into the name: frame 300 before object motion
// at 1280 x 720 is mv_300_0_1280x720.bin. A failed write is logged and the run goes on.
void FsrUpscaler::write_motion(const Buffer& vectors, std::int64_t frame, int after) const {
    const VkExtent2D size = sizes_.render;
    const Path file = settings_.dump_folder /
                      fmt::format("mv_{}_{}_{}x{}.bin", frame, after, size.width, size.height);
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(vectors.mapped()),
                         std::size_t{size.width} * size.height * 4);
    if (const Result<> written = write_file(file, bytes); !written)
        core::buffered_printf("nvn_vk_fsr: TEST: %s\n", written.error().c_str());
}

// Brings the result to the natural size if that differs, then back into the scene at render size.
// With a render of 1280 x 720, an output of 1920 x 1080 and a natural size of 1600 x 900, it blits
// to 1600 x 900 first and shrinks that to 1280 x 720.
void FsrUpscaler::copy_results(VkCommandBuffer cmd, Image& scene) {
    const DeviceCalls& vk = device_.calls();
    if (!(sizes_.natural.width == sizes_.output.width &&
          sizes_.natural.height == sizes_.output.height)) {
        Image& from = *images_[result_];
        Image& natural = *images_[fsr_image::natural];
        from.change_layout(cmd, ImageLayout::transfer_source);
        natural.change_layout(cmd, ImageLayout::transfer_destination);
        const VkImageBlit blit =
            whole_blit(sizes_.output, sizes_.natural, VK_IMAGE_ASPECT_COLOR_BIT);
        vk.vkCmdBlitImage(cmd, from.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          natural.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                          VK_FILTER_LINEAR);
        from.change_layout(cmd, ImageLayout::general);
        natural.change_layout(cmd, ImageLayout::general);
        // From here the natural image is the result, both for the copy below and for whoever reads
        // result_ after the run.
        result_ = fsr_image::natural;
    }
    Image& result = *images_[result_];
    result.change_layout(cmd, ImageLayout::transfer_source);
    const VkExtent2D result_size = extent_of(result);
    const VkExtent2D render = sizes_.render;
    const VkFormat scene_format = scene.info().format;
    const bool same_size = result_size.width == render.width && result_size.height == render.height;
    // The way back depends on whether sizes and formats match and on what the two formats support.
    // A plain copy can't scale or convert, so the other cases need a blit or leave the scene
    // alone.
    const CopyBack how = copy_back(same_size, output_format_ == scene_format,
                                   device_.format_properties(scene_format).optimalTilingFeatures,
                                   device_.format_properties(output_format_).optimalTilingFeatures);
    if (how == CopyBack::copy) {
        scene.change_layout(cmd, ImageLayout::transfer_destination);
        const VkImageCopy region{.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                 .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                 .extent = {render.width, render.height, 1}};
        vk.vkCmdCopyImage(cmd, result.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          scene.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    } else if (how != CopyBack::none) {
        scene.change_layout(cmd, ImageLayout::transfer_destination);
        const VkImageBlit blit = whole_blit(result_size, render, VK_IMAGE_ASPECT_COLOR_BIT);
        vk.vkCmdBlitImage(cmd, result.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          scene.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                          how == CopyBack::nearest_blit ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    } else {
        // The scene keeps its unsmoothed content; the tone map reads the result.
        result.change_layout(cmd, ImageLayout::general);
        return;
    }
    result.change_layout(cmd, ImageLayout::general);
    scene.change_layout(cmd, ImageLayout::shader_read);
}

}  // namespace ks::gfx::vk
