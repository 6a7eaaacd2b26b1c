// Everything runs once, in host memory, on a device that lasts for one job.
#include <algorithm>
#include <stdexcept>

#include "gfx/shader/text/text.h"
#include "tests/runtime/gfx/shader/rig.h"

namespace ks::gfx::test {
namespace {

using shader::set_bits;

// One layout serves copies, sampling, storage and rendering, so an image needs a single
// transition, when it is made.
constexpr VkImageLayout general = VK_IMAGE_LAYOUT_GENERAL;
constexpr std::uint32_t push_constant_words = 16;

// Only VK_SUCCESS passes: positive codes such as VK_INCOMPLETE throw too.
void check(VkResult result) {
    if (result != VK_SUCCESS)
        throw std::runtime_error(fmt::format("Vulkan error {}", static_cast<int>(result)));
}

// Indexed by the stage's enum value, so the entries must stay in the order of that enum.
VkShaderStageFlagBits stage_flag(const BuiltStage& stage) {
    constexpr VkShaderStageFlagBits flags[] = {VK_SHADER_STAGE_VERTEX_BIT,
                                               VK_SHADER_STAGE_FRAGMENT_BIT,
                                               VK_SHADER_STAGE_GEOMETRY_BIT,
                                               VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
                                               VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT,
                                               VK_SHADER_STAGE_COMPUTE_BIT};
    return flags[static_cast<unsigned>(stage.input.stage)];
}

// The words are a view of mapped memory. The device owns both, so neither member may be used once
// it is gone.
struct Buffer {
    VkBuffer handle;
    std::span<std::uint32_t> words;

    // A copy, which outlives the device. Shader results are in it only after Device::finish() has
    // waited.
    Words contents() const { return {words.begin(), words.end()}; }
};

// The staging buffer and the copy region belong to level 0, however many levels there are, so one
// region serves both the upload and the read back.
struct Image {
    VkImage handle;
    VkImageView view;
    VkBufferImageCopy first_level;
    Buffer staging;
};

// Owns all that it creates, and records into one command buffer.
class Device {
public:
    // Leaves the command buffer recording, so that image(), bind_pipeline() and the callers can
    // append to it until finish() ends it.
    Device() {
        const VkApplicationInfo application{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                            .apiVersion = VK_API_VERSION_1_3};
        const VkInstanceCreateInfo instance{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                            .pApplicationInfo = &application};
        check(vkCreateInstance(&instance, nullptr, &instance_));
        open_device();

        const VkCommandPool pool = create(vkCreateCommandPool, vkDestroyCommandPool,
                                          {.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO});
        const VkCommandBufferAllocateInfo allocation{
            .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
            .commandPool = pool,
            .commandBufferCount = 1};
        check(vkAllocateCommandBuffers(device_, &allocation, &commands_));
        const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        check(vkBeginCommandBuffer(commands_, &begin));
    }
    Device(const Device&) = delete;
    // Runs the destroyers last to first, so what was built on an object goes before it: a view
    // before its image, a pipeline before its layout. Submitted work must be over by then, which
    // finish() sees to. The command buffer goes with its pool.
    ~Device() {
        for (; !destroyers_.empty(); destroyers_.pop_back())
            destroyers_.back()();
        vkDestroyDevice(device_, nullptr);
        vkDestroyInstance(instance_, nullptr);
    }

    VkDevice handle() const { return device_; }
    VkCommandBuffer commands() const { return commands_; }

    // Info is deduced from the function pointer, since a braced list gives nothing to deduce from;
    // so callers can write the info in bare braces. The destroyer is added after the check, so a
    // handle that was not made is not destroyed.
    template <class Info, class Handle>
    Handle create(VkResult (*make)(VkDevice, const Info*, const VkAllocationCallbacks*, Handle*),
                  void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*),
                  const Info& info) {
        Handle made;
        check(make(device_, &info, nullptr, &made));
        destroyers_.push_back([=, this] { destroy(device_, made, nullptr); });
        return made;
    }

    // Pipelines do not fit create(), as their functions take a cache and a count. Here info is
    // auto, so callers must name its type.
    void bind_pipeline(VkPipelineBindPoint point, auto make, const auto& info) {
        VkPipeline pipeline;
        check(make(device_, nullptr, 1, &info, nullptr, &pipeline));
        destroyers_.push_back([=, this] { vkDestroyPipeline(device_, pipeline, nullptr); });
        vkCmdBindPipeline(commands_, point, pipeline);
    }

    // The words must not be empty, as Vulkan has no buffers of size 0. The memory stays mapped, so
    // results can be read through the same span.
    Buffer buffer(const Words& words) {
        const VkBuffer made = create(
            vkCreateBuffer, vkDestroyBuffer,
            {.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
             .size = 4 * words.size(),
             .usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT});
        void* mapped;
        check(vkMapMemory(device_, back(made, vkGetBufferMemoryRequirements, vkBindBufferMemory), 0,
                          VK_WHOLE_SIZE, 0, &mapped));
        const Buffer buffer{made, {static_cast<std::uint32_t*>(mapped), words.size()}};
        std::ranges::copy(words, buffer.words.begin());
        return buffer;
    }

    // Also records the upload of the levels, so it must be called outside rendering, where Vulkan
    // allows no copies.
    Image image(const Picture& picture, VkImageUsageFlags usage) {
        // Indexed by VkImageViewType: a cube is 3 and becomes a 2D image, a 1D array is 4 and
        // becomes a 1D one.
        constexpr VkImageType types[] = {VK_IMAGE_TYPE_1D, VK_IMAGE_TYPE_2D, VK_IMAGE_TYPE_3D,
                                         VK_IMAGE_TYPE_2D, VK_IMAGE_TYPE_1D, VK_IMAGE_TYPE_2D,
                                         VK_IMAGE_TYPE_2D};
        const std::uint32_t levels = picture.levels.size();
        // 6 layers make one cube and 12 make two; a cube view needs the flag. Only the count is
        // tested, so a plain array of 6 layers gets it as well.
        const VkImage made = create(
            vkCreateImage, vkDestroyImage,
            {.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
             .flags = picture.layers % 6 == 0 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0u,
             .imageType = types[picture.type],
             .format = picture.format,
             .extent = picture.size,
             .mipLevels = levels,
             .arrayLayers = picture.layers,
             .samples = VK_SAMPLE_COUNT_1_BIT,
             .usage = usage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT});
        back(made, vkGetImageMemoryRequirements, vkBindImageMemory);

        const VkImageAspectFlags aspect = picture.format == VK_FORMAT_D32_SFLOAT
                                              ? VK_IMAGE_ASPECT_DEPTH_BIT
                                              : VK_IMAGE_ASPECT_COLOR_BIT;
        const VkImageSubresourceRange all{aspect, 0, levels, 0, picture.layers};
        // The old layout is left at zero, VK_IMAGE_LAYOUT_UNDEFINED, which lets the driver drop
        // the contents. That suits a new image, but means that the transition must come before the
        // copies.
        const VkImageMemoryBarrier transition{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                              .newLayout = general,
                                              .image = made,
                                              .subresourceRange = all};
        barrier({&transition, 1});

        Image image{.handle = made,
                    .view = create(vkCreateImageView, vkDestroyImageView,
                                   {.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                    .image = made,
                                    .viewType = picture.type,
                                    .format = picture.format,
                                    .subresourceRange = all})};
        // Counts down, 2, 1, 0 for 3 levels, so that level 0 is what stays in staging and
        // first_level. The other staging buffers live on in the device, which the recorded copies
        // need.
        for (std::uint32_t level = levels; level-- > 0;) {
            // Halves per level but not below 1: 8 by 8 by 1 at level 2 is 2 by 2 by 1.
            const auto shrunk = [&](std::uint32_t size) { return std::max(1u, size >> level); };
            image.staging = buffer(picture.levels[level]);
            // Row length and image height stay 0, which means tightly packed: a level's words are
            // rows, then slices or layers, without gaps.
            image.first_level = {
                .imageSubresource{aspect, level, 0, picture.layers},
                .imageExtent{shrunk(picture.size.width), shrunk(picture.size.height),
                             shrunk(picture.size.depth)}};
            vkCmdCopyBufferToImage(commands_, image.staging.handle, made, general, 1,
                                   &image.first_level);
        }
        barrier();
        return image;
    }

    // Into its staging buffer.
    void read_back(const Image& image) {
        // Shader and attachment writes must be over before the copy, which then replaces the words
        // uploaded for level 0.
        barrier();
        vkCmdCopyImageToBuffer(commands_, image.handle, general, image.staging.handle, 1,
                               &image.first_level);
    }

    // Call once, after the last command, as recording does not start again. The wait is what lets
    // the caller read results and the destructor free objects.
    void finish() {
        check(vkEndCommandBuffer(commands_));
        VkQueue queue;
        vkGetDeviceQueue(device_, 0, 0, &queue);
        const VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                                  .commandBufferCount = 1,
                                  .pCommandBuffers = &commands_};
        check(vkQueueSubmit(queue, 1, &submit, nullptr));
        check(vkQueueWaitIdle(queue));
    }

private:
    // With every feature that it has.
    void open_device() {
        VkPhysicalDevice physical;
        std::uint32_t count = 1;
        check(vkEnumeratePhysicalDevices(instance_, &count, &physical));
        // The query fills this chain, and the same chain then goes to vkCreateDevice, which turns
        // on all that was reported. pEnabledFeatures has to stay null beside it. draw() relies on
        // dynamicRendering from the 1.3 part.
        VkPhysicalDeviceVulkan13Features features13{
            .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        VkPhysicalDeviceVulkan12Features features12{
            .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, .pNext = &features13};
        VkPhysicalDeviceFeatures2 features{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
                                           .pNext = &features12};
        vkGetPhysicalDeviceFeatures2(physical, &features);

        const float priority = 1;
        const VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                            .queueCount = 1,
                                            .pQueuePriorities = &priority};
        const VkDeviceCreateInfo device{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                        .pNext = &features,
                                        .queueCreateInfoCount = 1,
                                        .pQueueCreateInfos = &queue};
        check(vkCreateDevice(physical, &device, nullptr, &device_));
    }

    // Gives a buffer or an image memory of its own, bound at offset 0. The memory type index stays
    // 0, so that type must fit the object and, for buffer(), be host visible and coherent, as
    // nothing is flushed.
    VkDeviceMemory back(auto object, auto get_requirements, auto bind) {
        VkMemoryRequirements needs;
        get_requirements(device_, object, &needs);
        const VkDeviceMemory memory =
            create(vkAllocateMemory, vkFreeMemory,
                   {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = needs.size});
        check(bind(device_, object, memory, 0));
        return memory;
    }

    // All earlier commands finish, and their writes become visible, before later ones start. This
    // is coarse, but spares the callers from saying which stage wrote what. Without images only
    // the memory barrier remains.
    void barrier(std::span<const VkImageMemoryBarrier> images = {}) {
        const VkMemoryBarrier memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr,
                                     VK_ACCESS_MEMORY_WRITE_BIT,
                                     VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &memory, 0, nullptr,
                             images.size(), images.data());
    }

    VkInstance instance_;
    VkDevice device_;
    VkCommandBuffer commands_;
    std::vector<std::function<void()>> destroyers_;
};

// Binds exactly what the translations say that they use, so a mask that lacks a bit fails the job.
class Resources {
public:
    // Storage buffers and storage images are made once and shared by the stages, so finish() has
    // one place to read each from. Constants and textures are made per stage in add(). The job is
    // kept by reference and must outlive this object.
    Resources(Device& device, const Job& job)
        : device_(device), job_(job), write_marks_(device.buffer({0})) {
        for (const auto& [number, words] : job.storage)
            storage_[number] = device.buffer(words);
        for (const auto& [number, picture] : job.images)
            images_[number] = device.image(picture, VK_IMAGE_USAGE_STORAGE_BIT);
    }

    // Call for each stage before bind(). The stages share set 0 for buffers and set 1 for images,
    // so their binding numbers must not collide.
    void add(const BuiltStage& stage) {
        const auto& [input, output, own_constants, spirv] = stage;
        // emplace() leaves an existing key alone, so what the job gives for buffer 1 or the
        // texture buffer wins over the shader's own constants and the 256 zeros. The division
        // drops a tail shorter than a word: 10 bytes give 2 words.
        std::map<unsigned, Words> constants = job_.constants;
        constants.emplace(
            1, *ByteView(own_constants).read_array<std::uint32_t>(0, own_constants.size() / 4));
        constants.emplace(mx_texture_buffer, Words(256));
        // A bit without an entry makes at() throw std::out_of_range, so a bit too many fails the
        // job as well.
        for (const unsigned k : set_bits(output.cb_mask))
            add_buffer(input.cb_binding_base + k, device_.buffer(constants.at(k)));
        for (const unsigned k : set_bits(output.prev_cb_used))
            add_buffer(input.prev_cb_binding_base + k,
                       device_.buffer(job_.previous_constants.at(k)));
        for (const unsigned k : set_bits(output.sb_mask))
            add_buffer(input.sb_binding_base + k, storage_.at(k));
        add_buffer(input.wm_binding, write_marks_);
        for (const unsigned k : set_bits(output.img_mask))
            add_image(input.img_binding_base + k, images_.at(k), nullptr);
        // The binding is used as it is, without a base. Each entry uploads its own image, so a
        // texture that two stages use exists twice.
        for (const TextureBinding& texture : output.tex_bindings)
            add_image(texture.binding,
                      device_.image(job_.textures.at(texture.unit), VK_IMAGE_USAGE_SAMPLED_BIT),
                      sampler(texture.depth_compare));
    }

    // Turns the descriptors gathered so far into layouts and sets, records their binding and the
    // push constants, and returns the layout for the pipeline. A later add() would not reach the
    // sets made here.
    VkPipelineLayout bind(VkPipelineBindPoint point) {
        const VkDescriptorSetLayout layouts[] = {set_layout(0), set_layout(1)};
        const VkPushConstantRange range{VK_SHADER_STAGE_ALL, 0, 4 * push_constant_words};
        const VkPipelineLayout layout =
            device_.create(vkCreatePipelineLayout, vkDestroyPipelineLayout,
                           {.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                            .setLayoutCount = 2,
                            .pSetLayouts = layouts,
                            .pushConstantRangeCount = 1,
                            .pPushConstantRanges = &range});

        // Totals for both sets together, so they bound the buffers, storage images and textures of
        // all stages.
        const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 64},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 8},
                                              {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64}};
        const VkDescriptorPool pool =
            device_.create(vkCreateDescriptorPool, vkDestroyDescriptorPool,
                           {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                            .maxSets = 2,
                            .poolSizeCount = 3,
                            .pPoolSizes = sizes});
        const VkDescriptorSetAllocateInfo allocation{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                                     nullptr, pool, 2, layouts};
        VkDescriptorSet sets[2];
        check(vkAllocateDescriptorSets(device_.handle(), &allocation, sets));
        // Both info pointers are set, but Vulkan reads only the one that fits the type. The writes
        // come before the sets are bound, since changing a bound set would invalidate the command
        // buffer.
        for (const Descriptor& d : descriptors_) {
            const VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                             nullptr,
                                             sets[d.set],
                                             d.binding,
                                             0,
                                             1,
                                             d.type,
                                             &d.image,
                                             &d.buffer,
                                             nullptr};
            vkUpdateDescriptorSets(device_.handle(), 1, &write, 0, nullptr);
        }
        vkCmdBindDescriptorSets(device_.commands(), point, layout, 0, 2, sets, 0, nullptr);

        Words constants = job_.push_constants;
        // Pads with zeros or cuts to 16 words, so that the push of 64 bytes stays inside the
        // vector: 5 words get 11 zeros.
        constants.resize(push_constant_words);
        vkCmdPushConstants(device_.commands(), layout, range.stageFlags, 0, range.size,
                           constants.data());
        return layout;
    }

    // The copies must be recorded before the submit, and the words read after the wait. Storage
    // buffers are mapped themselves and need no copy; of an image, only level 0 is returned.
    Outcome finish() {
        for (const auto& [number, image] : images_)
            device_.read_back(image);
        device_.finish();
        Outcome outcome{.write_marks = write_marks_.words[0]};
        for (const auto& [number, buffer] : storage_)
            outcome.storage[number] = buffer.contents();
        for (const auto& [number, image] : images_)
            outcome.images[number] = image.staging.contents();
        return outcome;
    }

private:
    struct Descriptor {
        unsigned set;
        std::uint32_t binding;
        VkDescriptorType type;
        VkDescriptorBufferInfo buffer;
        VkDescriptorImageInfo image;
    };

    void add_buffer(std::uint32_t binding, const Buffer& buffer) {
        descriptors_.push_back(
            {0, binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, {buffer.handle, 0, VK_WHOLE_SIZE}, {}});
    }

    // The sampler decides the type: null gives a storage image, anything else a combined image and
    // sampler.
    void add_image(std::uint32_t binding, const Image& image, VkSampler sampler) {
        descriptors_.push_back(
            {1,
             binding,
             sampler ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
             {},
             {sampler, image.view, general}});
    }

    // The fields left at zero mean nearest filtering, nearest level and repeat, so a plain sample
    // returns one whole texel. maxLod has to be raised, as 0 would pin sampling to level 0. A
    // comparison gives 1 where the reference is less than the texel.
    VkSampler sampler(bool compare) {
        return device_.create(vkCreateSampler, vkDestroySampler,
                              {.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                               .compareEnable = compare,
                               .compareOp = VK_COMPARE_OP_LESS,
                               .maxLod = VK_LOD_CLAMP_NONE});
    }

    // A set without descriptors still gets a layout, with no bindings, since bind() passes two.
    VkDescriptorSetLayout set_layout(unsigned set) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const Descriptor& d : descriptors_) {
            if (d.set == set)
                bindings.push_back({d.binding, d.type, 1, VK_SHADER_STAGE_ALL, nullptr});
        }
        return device_.create(vkCreateDescriptorSetLayout, vkDestroyDescriptorSetLayout,
                              {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                               .bindingCount = static_cast<std::uint32_t>(bindings.size()),
                               .pBindings = bindings.data()});
    }

    Device& device_;
    const Job& job_;
    Buffer write_marks_;
    std::map<unsigned, Buffer> storage_;
    std::map<unsigned, Image> images_;
    std::vector<Descriptor> descriptors_;
};

using StageInfos = std::vector<VkPipelineShaderStageCreateInfo>;

constexpr VkFormat target_format = VK_FORMAT_R32G32B32A32_SFLOAT;
constexpr VkRect2D target_area{{0, 0}, {target_side, target_side}};

void bind_graphics_pipeline(Device& device, const Job& job, const StageInfos& stages,
                            VkPipelineLayout layout) {
    // 0 or 1, the count of both streams and attributes, so a job without vertices gets a pipeline
    // without vertex input.
    const std::uint32_t inputs = !job.vertices.empty();
    // 16 bytes a vertex, so job.vertices holds 4 words for each, even if the attribute's format
    // reads fewer.
    const VkVertexInputBindingDescription stream{0, 16, VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription attribute{0, 0, job.vertex_format, 0};
    const VkPipelineVertexInputStateCreateInfo vertex{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        nullptr,
        0,
        inputs,
        &stream,
        inputs,
        &attribute};
    // More than two stages select patches, of the 3 control points set below; otherwise the
    // vertices form a triangle list.
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = stages.size() > 2 ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST
                                      : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    const VkPipelineTessellationStateCreateInfo patches{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO,
        .patchControlPoints = 3};
    const VkViewport port{0, 0, target_side, target_side, 0, 1};
    const VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        nullptr,
        0,
        1,
        &port,
        1,
        &target_area};
    // The zero fields mean filled triangles without culling, so the winding of the vertices does
    // not matter.
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO, .lineWidth = 1};
    const VkPipelineMultisampleStateCreateInfo samples{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    const VkPipelineColorBlendAttachmentState opaque{.colorWriteMask = 0b1111};
    const VkPipelineColorBlendStateCreateInfo blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &opaque};
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .colorAttachmentCount = 1,
        .pColorAttachmentFormats = &target_format};
    device.bind_pipeline(
        VK_PIPELINE_BIND_POINT_GRAPHICS, vkCreateGraphicsPipelines,
        VkGraphicsPipelineCreateInfo{.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                     .pNext = &rendering,
                                     .stageCount = static_cast<std::uint32_t>(stages.size()),
                                     .pStages = stages.data(),
                                     .pVertexInputState = &vertex,
                                     .pInputAssemblyState = &assembly,
                                     .pTessellationState = &patches,
                                     .pViewportState = &viewport,
                                     .pRasterizationState = &raster,
                                     .pMultisampleState = &samples,
                                     .pColorBlendState = &blend,
                                     .layout = layout});
}

// Everything is recorded first, the copy back included. resources.finish() then submits and waits,
// so the pixels can be read only after it.
Outcome draw(Device& device, const Job& job, const StageInfos& stages, Resources& resources) {
    // Starts with U(-1) in each channel. The attachment's load op is left at zero,
    // VK_ATTACHMENT_LOAD_OP_LOAD, so pixels that nothing covers keep that value.
    const Image target = device.image({.format = target_format,
                                       .size{target_side, target_side, 1},
                                       .levels{Words(4 * target_side * target_side, U(-1))}},
                                      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    bind_graphics_pipeline(device, job, stages, resources.bind(VK_PIPELINE_BIND_POINT_GRAPHICS));
    if (!job.vertices.empty()) {
        const VkBuffer vertices = device.buffer(job.vertices).handle;
        const VkDeviceSize start = 0;
        vkCmdBindVertexBuffers(device.commands(), 0, 1, &vertices, &start);
    }
    const VkRenderingAttachmentInfo colour{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                                           .imageView = target.view,
                                           .imageLayout = general};
    const VkRenderingInfo pass{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                               .renderArea = target_area,
                               .layerCount = 1,
                               .colorAttachmentCount = 1,
                               .pColorAttachments = &colour};
    vkCmdBeginRendering(device.commands(), &pass);
    vkCmdDraw(device.commands(), 3, 1, 0, 0);
    vkCmdEndRendering(device.commands());

    device.read_back(target);
    Outcome outcome = resources.finish();
    outcome.pixels = target.staging.contents();
    return outcome;
}

}  // namespace

// Adds all stages before anything is bound, then draws or dispatches once. The device goes when
// this returns, so the outcome holds copies. Resources refers to the device and is declared after
// it, to be destroyed first.
Outcome run_in_vulkan(const Job& job, const std::vector<BuiltStage>& stages) {
    Device device;
    Resources resources(device, job);
    StageInfos infos;
    for (const BuiltStage& stage : stages) {
        resources.add(stage);
        const VkShaderModule module =
            device.create(vkCreateShaderModule, vkDestroyShaderModule,
                          {.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                           .codeSize = 4 * stage.spirv.size(),
                           .pCode = stage.spirv.data()});
        infos.push_back({.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                         .stage = stage_flag(stage),
                         .module = module,
                         .pName = "main"});
    }
    // The first stage tells the kind of job, so there must be at least one. A compute job ignores
    // the stages after it.
    if (infos[0].stage != VK_SHADER_STAGE_COMPUTE_BIT)
        return draw(device, job, infos, resources);

    // resources.bind() runs while the arguments are built, so the sets are bound before the
    // pipeline. Vulkan takes either order when the layout is the same.
    device.bind_pipeline(
        VK_PIPELINE_BIND_POINT_COMPUTE, vkCreateComputePipelines,
        VkComputePipelineCreateInfo{.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                                    .stage = infos[0],
                                    .layout = resources.bind(VK_PIPELINE_BIND_POINT_COMPUTE)});
    vkCmdDispatch(device.commands(), job.groups, 1, 1);
    return resources.finish();
}

}  // namespace ks::gfx::test
