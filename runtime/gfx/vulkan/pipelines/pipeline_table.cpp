#include "gfx/vulkan/pipelines/pipeline_table.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/stages/work/make_once.h"

namespace ks::gfx::vk {

struct PipelineTable::Entry {
    Pipeline pipeline;
    std::atomic<std::uint32_t> state = 0;  // 0 queued, 1 being made, 2 done
    bool used = false;                     // drawn with at least once
    bool listed = false;                   // made ahead from pipes.bin, which has it already
    Entry* next = nullptr;
};

struct PipelineTable::ComputeEntry {
    MakeOnce<Pipeline> cell;
};

namespace {

constexpr std::uint32_t most_pushed_bindings = 32;
constexpr std::size_t most_refusals_printed = 64;

// What a program slot keeps of its last stage.
struct StageSlot {
    const Stage* stage = nullptr;
    std::uint32_t look_generation = 0;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

std::uint32_t cache_slot(const PipeKey& key) {
    std::uint64_t words[16];
    std::memcpy(words, &key, sizeof words);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint64_t word : words) {
        hash ^= word;
        hash *= 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    }
    return static_cast<std::uint32_t>(hash) >> 23;
}

VkPrimitiveTopology topology_of(TopologyClass topology) {
    switch (topology) {
    case TopologyClass::points: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case TopologyClass::lines: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case TopologyClass::patches: return VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

std::atomic<std::size_t> refusals_printed = 0;

void report_refusal(const char* what, VkResult result, const Stage& first, const Stage* second,
                    const char* consequence) {
    const std::size_t seen = refusals_printed.fetch_add(1);
    if (seen > most_refusals_printed)
        return;
    if (seen == most_refusals_printed) {
        core::buffered_printf(
            "nvn_vk: more than 64 refusals by the driver: the rest are only counted (nvn_vk_fail "
            "line at exit)\n");
        return;
    }
    const std::string second_text = second
                                        ? fmt::format("; fragment code {:016x}, variant {:016x})",
                                                      second->stage_key, second->variant_hash)
                                        : std::string(")");
    core::buffered_printf(
        "nvn_vk: THE DRIVER REFUSED %s: %s (%s code %016llx, variant %016llx = "
        "cache/vk/stage/%d_%016llx.st, key %x %x %x %x, forced outputs %x%s: %s\n",
        what, result_name(result).c_str(), first.kind == StageKind::vertex ? "vertex" : "fragment",
        static_cast<unsigned long long>(first.stage_key),
        static_cast<unsigned long long>(first.variant_hash), int(first.kind),
        static_cast<unsigned long long>(first.variant_hash), first.key.words[0], first.key.words[1],
        first.key.words[2], first.key.words[3], first.key.key_word, second_text.c_str(),
        consequence);
    core::stdout_buffer_flush();
}

}  // namespace

PipelineSettings PipelineSettings::from_environment(std::optional<Path> pipes_file) {
    return {.pipes_file = std::move(pipes_file),
            .refuse_pipeline = env::integer("KS_VK_FAILPIPE").value_or(0)};
}

PipelineTable::PipelineTable(const Device& device, StageTable& stages, VkPipelineCache cache,
                             PipelineFeatures features, PipelineSettings settings,
                             const VertexLayoutTable* layouts)
    : device_(device),
      stages_(stages),
      cache_(cache),
      features_(features),
      settings_(std::move(settings)),
      layouts_(layouts) {}

PipelineTable::~PipelineTable() {
    const DeviceCalls& vk = device_.calls();
    const VkDevice handle = device_.handle();
    const auto destroy = [&](const Pipeline& pipeline) {
        vk.vkDestroyPipeline(handle, pipeline.handle, nullptr);
        vk.vkDestroyPipelineLayout(handle, pipeline.layout, nullptr);
        vk.vkDestroyDescriptorSetLayout(handle, pipeline.buffers_layout, nullptr);
        vk.vkDestroyDescriptorSetLayout(handle, pipeline.textures_layout, nullptr);
    };
    for (const auto& entry : entries_)
        destroy(entry->pipeline);
    for (const auto& [hash, pipeline] : tessellated_)
        destroy(*pipeline);
    for (const auto& [stage, entry] : compute_)
        if (const Pipeline* made = entry->cell.value())
            destroy(*made);
    for (const auto& [hash, passes] : passes_)
        for (const auto& [key, pass] : passes)
            vk.vkDestroyRenderPass(handle, pass, nullptr);
}

void PipelineTable::set_look(const StageLook& look) {
    if (look.scaled != look_.scaled || look.film_grain_off != look_.film_grain_off ||
        look.tone_map != look_.tone_map)
        ++look_generation_;
    look_ = look;
}

PipelineCounts PipelineTable::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

void PipelineTable::note_hold(double ms, bool pipeline) {
    std::lock_guard hold(lock_);
    ++(pipeline ? counts_.pipeline_holds : counts_.stage_holds);
    counts_.hold_ms += ms;
    counts_.longest_hold_ms = std::max(counts_.longest_hold_ms, ms);
}

const Stage* PipelineTable::draw_stage(nvn_program& program, StageKind kind, const DrawKey& key) {
    const auto stage = static_cast<nvn_shader_stage>(std::to_underlying(kind));
    ProgramStage& slot = program.stage(stage);
    if (slot.code.empty())
        return nullptr;
    StageSlot& kept = slot.attachment.ensure<StageSlot>();
    if (kind == StageKind::fragment && kept.look_generation != look_generation_)
        kept.stage = nullptr;
    if (kept.stage && kept.stage->serves(key))
        return kept.stage->made() ? kept.stage : nullptr;

    const std::optional<StageDesc> desc = stage_desc_fill(program, stage, look_);
    if (!desc)
        return nullptr;
    const auto start = std::chrono::steady_clock::now();
    MadeHow how = MadeHow::found;
    Stage& made = stages_.ensure(*desc, stages_.stage_key(*desc), key, &how);
    if (how != MadeHow::found)
        note_hold(since(start), false);
    made.group_size = slot.compute.work_group;
    kept = {&made, look_generation_};
    return made.made() ? &made : nullptr;
}

const Pipeline* PipelineTable::pipeline(const PipeKey& key, const Stage* vertex,
                                        const Stage* fragment) {
    if (!vertex)
        return nullptr;
    const auto usable = [&key](const Entry* entry) {
        return entry && entry->used && entry->state.load(std::memory_order_acquire) == 2 &&
               entry->pipeline.key == key;
    };
    if (usable(memo_))
        return &memo_->pipeline;
    const std::uint32_t slot = cache_slot(key);
    if (usable(cached_[slot])) {
        memo_ = cached_[slot];
        return &memo_->pipeline;
    }

    const std::size_t bucket = pipe_key_hash(key) % bucket_count;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock hold(lock_);
    Entry* entry = buckets_[bucket];
    while (entry && !(entry->pipeline.key == key))
        entry = entry->next;
    bool make_here = false;
    if (!entry) {
        auto owned = std::make_unique<Entry>();
        owned->pipeline = {.key = key, .vertex = vertex, .fragment = fragment};
        owned->state.store(1, std::memory_order_relaxed);
        owned->next = buckets_[bucket];
        entry = owned.get();
        entries_.push_back(std::move(owned));
        buckets_[bucket] = entry;
        make_here = true;
    } else if (std::uint32_t queued = 0; entry->state.compare_exchange_strong(queued, 1)) {
        make_here = true;
    } else if (entry->state.load(std::memory_order_acquire) != 2) {
        ++counts_.waited;
        done_.wait(hold, [entry] { return entry->state.load(std::memory_order_acquire) == 2; });
    }
    if (make_here) {
        hold.unlock();
        make(*entry);
        hold.lock();
        entry->state.store(2, std::memory_order_release);
        done_.notify_all();
    }
    const bool first_draw = !entry->used && !entry->listed;
    entry->used = true;
    hold.unlock();
    if (make_here)
        note_hold(since(start), true);
    if (first_draw && settings_.pipes_file)
        (void)append_pipe(
            *settings_.pipes_file,
            graphics_pipe_record(key, vertex->variant_hash, fragment ? fragment->variant_hash : 0));
    memo_ = entry;
    cached_[slot] = entry;
    return &entry->pipeline;
}

bool PipelineTable::make_ahead(const PipeKey& key, const Stage& vertex, const Stage* fragment) {
    const std::size_t bucket = pipe_key_hash(key) % bucket_count;
    Entry* entry = nullptr;
    {
        std::lock_guard hold(lock_);
        entry = buckets_[bucket];
        while (entry && !(entry->pipeline.key == key))
            entry = entry->next;
        if (entry)
            return false;
        auto owned = std::make_unique<Entry>();
        owned->pipeline = {.key = key, .vertex = &vertex, .fragment = fragment};
        owned->listed = true;
        owned->state.store(1, std::memory_order_relaxed);
        owned->next = buckets_[bucket];
        entry = owned.get();
        entries_.push_back(std::move(owned));
        buckets_[bucket] = entry;
    }
    make(*entry);
    std::lock_guard hold(lock_);
    entry->state.store(2, std::memory_order_release);
    done_.notify_all();
    return true;
}

void PipelineTable::make_layout(Pipeline& pipeline, const SetBindings& sets,
                                VkShaderStageFlags push_stages, std::uint32_t push_bytes) {
    const DeviceCalls& vk = device_.calls();
    pipeline.pushed_buffers = features_.push_descriptors && push_bytes != 0 &&
                              sets.buffers.size() <= most_pushed_bindings;
    pipeline.buffer_bindings = static_cast<std::uint32_t>(sets.buffers.size());
    pipeline.texture_bindings = static_cast<std::uint32_t>(sets.textures.size());
    const VkDescriptorSetLayoutCreateInfo buffers{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .flags = pipeline.pushed_buffers
                     ? VkDescriptorSetLayoutCreateFlags(
                           VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR)
                     : 0,
        .bindingCount = pipeline.buffer_bindings,
        .pBindings = sets.buffers.data()};
    const VkDescriptorSetLayoutCreateInfo textures{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = pipeline.texture_bindings,
        .pBindings = sets.textures.data()};
    check(vk.vkCreateDescriptorSetLayout(device_.handle(), &buffers, nullptr,
                                         &pipeline.buffers_layout),
          "vkCreateDescriptorSetLayout(V.device, &li, NULL, &p->dl[i])");
    check(vk.vkCreateDescriptorSetLayout(device_.handle(), &textures, nullptr,
                                         &pipeline.textures_layout),
          "vkCreateDescriptorSetLayout(V.device, &li, NULL, &p->dl[i])");
    const VkDescriptorSetLayout set_layouts[] = {pipeline.buffers_layout, pipeline.textures_layout};
    const VkPushConstantRange push{.stageFlags = push_stages, .offset = 0, .size = push_bytes};
    const VkPipelineLayoutCreateInfo layout{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                            .setLayoutCount = 2,
                                            .pSetLayouts = set_layouts,
                                            .pushConstantRangeCount = push_bytes ? 1u : 0u,
                                            .pPushConstantRanges = &push};
    check(vk.vkCreatePipelineLayout(device_.handle(), &layout, nullptr, &pipeline.layout),
          "vkCreatePipelineLayout(V.device, &pl, NULL, &p->layout)");
}

void PipelineTable::make(Entry& entry) {
    Pipeline& pipeline = entry.pipeline;
    make_layout(pipeline, graphics_bindings(*pipeline.vertex, pipeline.fragment),
                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, graphics_push_bytes);
    pipeline.handle = create_whole(pipeline);
}

VkPipeline PipelineTable::create_whole(const Pipeline& pipeline) {
    const PipeKey& key = pipeline.key;
    const bool state3 = features_.dynamic_state3;

    std::array<VkPipelineShaderStageCreateInfo, 4> shader_stages{};
    std::uint32_t stage_count = 0;
    const auto add_stage = [&](VkShaderStageFlagBits kind, const Stage* stage) {
        if (stage)
            shader_stages[stage_count++] = {
                .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                .stage = kind,
                .module = stage->module,
                .pName = "main"};
    };
    add_stage(VK_SHADER_STAGE_VERTEX_BIT, pipeline.vertex);
    add_stage(VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, pipeline.control);
    add_stage(VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, pipeline.evaluation);
    add_stage(VK_SHADER_STAGE_FRAGMENT_BIT, pipeline.fragment);
    const VkPipelineTessellationStateCreateInfo tessellation{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO,
        .patchControlPoints = std::max<std::uint32_t>(pipeline.patch_size, 1)};

    // The vertex input a device without dynamic vertex input bakes in.
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputBindingDivisorDescriptionEXT> divisors;
    std::vector<VkVertexInputAttributeDescription> attributes;
    const VertexLayout* layout = !features_.dynamic_vertex_input && layouts_
                                     ? layouts_->layout(key.vertex_layout_number())
                                     : nullptr;
    if (layout) {
        for (std::uint32_t i = 0; i < layout->binding_count; ++i) {
            const VertexLayout::Binding& binding = layout->bindings[i];
            bindings.push_back(
                {i, binding.stride,
                 binding.divisor ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
            if (binding.divisor > 1) {
                if (features_.attribute_divisor)
                    divisors.push_back({i, binding.divisor});
                else
                    missing(
                        "an instance divisor above 1 on a GPU without dynamic vertex input or "
                        "VK_EXT_vertex_attribute_divisor");
            }
        }
        for (std::uint32_t i = 0; i < layout->attribute_count; ++i) {
            const VertexLayout::Attribute& attribute = layout->attributes[i];
            attributes.push_back({attribute.location, attribute.binding,
                                  static_cast<VkFormat>(attribute.format), attribute.offset});
        }
    }
    const VkPipelineVertexInputDivisorStateCreateInfoEXT divisor_state{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_DIVISOR_STATE_CREATE_INFO_EXT,
        .vertexBindingDivisorCount = static_cast<std::uint32_t>(divisors.size()),
        .pVertexBindingDivisors = divisors.data()};
    const VkPipelineVertexInputStateCreateInfo vertex_input{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .pNext = divisors.empty() ? nullptr : &divisor_state,
        .vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size()),
        .pVertexBindingDescriptions = bindings.data(),
        .vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size()),
        .pVertexAttributeDescriptions = attributes.data()};
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = topology_of(key.topology)};
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    const VkPipelineRasterizationProvokingVertexStateCreateInfoEXT provoking{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_PROVOKING_VERTEX_STATE_CREATE_INFO_EXT,
        .provokingVertexMode = VK_PROVOKING_VERTEX_MODE_LAST_VERTEX_EXT};
    const VkPolygonMode polygon = state3 || key.polygon_mode > 1 ? VK_POLYGON_MODE_FILL
                                  : key.polygon_mode == 0        ? VK_POLYGON_MODE_POINT
                                                                 : VK_POLYGON_MODE_LINE;
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pNext = features_.provoking_vertex ? &provoking : nullptr,
        .depthClampEnable = key.depth_clamp != 0 && features_.depth_clamp,
        .polygonMode = polygon,
        .lineWidth = 1.0f};
    const VkSampleMask sample_mask = state3 ? ~0u : key.sample_mask;
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max<int>(key.samples, 1)),
        .sampleShadingEnable = key.sample_shading == 1 && features_.sample_shading,
        .minSampleShading = 1.0f,
        .pSampleMask = &sample_mask,
        .alphaToCoverageEnable = key.alpha_to_coverage != 0};
    const VkPipelineDepthStencilStateCreateInfo depth_stencil{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .maxDepthBounds = 1.0f};
    const std::uint32_t targets = std::min<std::uint32_t>(key.colour_targets, 8);
    std::array<VkPipelineColorBlendAttachmentState, PipeKey::most_targets> blends{};
    for (std::uint32_t j = 0; j < targets; ++j) {
        const BlendEquation& blend = key.blend[j];
        blends[j] = {.blendEnable = (key.blend_enables >> j & 1) != 0,
                     .srcColorBlendFactor = blend_factor(blend.source_colour),
                     .dstColorBlendFactor = blend_factor(blend.destination_colour),
                     .colorBlendOp = blend_operation(blend.colour_operation),
                     .srcAlphaBlendFactor = blend_factor(blend.source_alpha),
                     .dstAlphaBlendFactor = blend_factor(blend.destination_alpha),
                     .alphaBlendOp = blend_operation(blend.alpha_operation),
                     .colorWriteMask = state3 ? 0xFu : (key.write_masks >> (4 * j) & 0xF)};
    }
    const VkPipelineColorBlendStateCreateInfo colour_blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .logicOpEnable = key.logic_op != VK_LOGIC_OP_COPY && features_.logic_op,
        .logicOp = static_cast<VkLogicOp>(key.logic_op),
        .attachmentCount = targets,
        .pAttachments = blends.data()};
    const std::vector<VkDynamicState> dynamic = dynamic_states(features_);
    const VkPipelineDynamicStateCreateInfo dynamic_state{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic.size()),
        .pDynamicStates = dynamic.data()};

    std::array<VkFormat, PipeKey::most_targets> colour_formats{};
    for (std::uint32_t j = 0; j < targets; ++j)
        colour_formats[j] = static_cast<VkFormat>(key.colour_formats[j]);
    const DepthAttachmentFormats depth = depth_attachment_formats(key.depth_format);
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .colorAttachmentCount = targets,
        .pColorAttachmentFormats = colour_formats.data(),
        .depthAttachmentFormat = depth.depth,
        .stencilAttachmentFormat = depth.stencil};
    const VkRenderPass pass =
        features_.render_passes ? render_pass(render_pass_key(key)) : VK_NULL_HANDLE;

    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = features_.render_passes ? nullptr : &rendering,
        .stageCount = stage_count,
        .pStages = shader_stages.data(),
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &assembly,
        .pTessellationState = pipeline.control ? &tessellation : nullptr,
        .pViewportState = &viewport,
        .pRasterizationState = &raster,
        .pMultisampleState = &multisample,
        .pDepthStencilState = &depth_stencil,
        .pColorBlendState = &colour_blend,
        .pDynamicState = &dynamic_state,
        .layout = pipeline.layout,
        .renderPass = pass,
        .subpass = 0};

    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    bool refuse = false;
    {
        std::lock_guard hold(lock_);
        ++whole_made_;
        refuse = settings_.refuse_pipeline < 0 || whole_made_ == settings_.refuse_pipeline;
    }
    VkPipeline handle = VK_NULL_HANDLE;
    if (!refuse)
        result = device_.calls().vkCreateGraphicsPipelines(device_.handle(), cache_, 1, &info,
                                                           nullptr, &handle);
    std::lock_guard hold(lock_);
    if (result != VK_SUCCESS) {
        handle = VK_NULL_HANDLE;
        ++counts_.refused;
        report_refusal("A WHOLE PIPELINE", result, *pipeline.vertex, pipeline.fragment,
                       "the draws with it are left out");
    } else {
        ++counts_.made;
    }
    return handle;
}

const Pipeline* PipelineTable::tessellation_pipeline(const PipeKey& key, const Stage* vertex,
                                                     const Stage& control, const Stage& evaluation,
                                                     const Stage* fragment,
                                                     std::uint32_t patch_size) {
    if (!vertex)
        return nullptr;
    std::uint64_t hash = pipe_key_hash(key);
    hash = (hash ^ control.serial) * 0x100000001b3ull;
    hash = (hash ^ evaluation.serial) * 0x100000001b3ull;
    hash ^= patch_size;
    const auto [first, last] = tessellated_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const Pipeline& made = *it->second;
        if (made.key == key && made.control == &control && made.evaluation == &evaluation &&
            made.patch_size == patch_size)
            return &made;
    }
    const auto start = std::chrono::steady_clock::now();
    auto made = std::make_unique<Pipeline>(Pipeline{.key = key,
                                                    .vertex = vertex,
                                                    .fragment = fragment,
                                                    .control = &control,
                                                    .evaluation = &evaluation,
                                                    .patch_size = patch_size});
    make_layout(*made, tessellation_bindings(*vertex, control, evaluation, fragment),
                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, graphics_push_bytes);
    made->handle = create_whole(*made);
    note_hold(since(start), true);
    return tessellated_.emplace(hash, std::move(made))->second.get();
}

const Pipeline* PipelineTable::compute_pipeline(const Stage& compute) {
    ComputeEntry* entry = nullptr;
    {
        std::lock_guard hold(lock_);
        auto& owned = compute_[&compute];
        if (!owned)
            owned = std::make_unique<ComputeEntry>();
        entry = owned.get();
    }
    return &entry->cell
                .get([&] {
                    Pipeline made{.vertex = &compute};
                    make_layout(made, compute_bindings(compute), 0, 0);
                    const VkComputePipelineCreateInfo info{
                        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                        .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                  .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                                  .module = compute.module,
                                  .pName = "main"},
                        .layout = made.layout};
                    const VkResult result = device_.calls().vkCreateComputePipelines(
                        device_.handle(), cache_, 1, &info, nullptr, &made.handle);
                    if (result != VK_SUCCESS)
                        fatal(fmt::format("vkCreateComputePipelines (compute stage {}): {}",
                                          compute.serial, result_name(result)));
                    std::lock_guard hold(lock_);
                    ++counts_.compute;
                    return made;
                })
                .first;
}

bool PipelineTable::pass_formats(PipeKey& key, const TargetFormats& targets) {
    key.colour_formats = {};
    const std::size_t count = std::min(targets.colours.size(), PipeKey::most_targets);
    for (std::size_t j = 0; j < count; ++j)
        key.colour_formats[j] = static_cast<std::uint32_t>(targets.colours[j]);
    key.colour_targets = static_cast<std::uint8_t>(count);
    key.depth_format = static_cast<std::uint32_t>(targets.depth);
    key.samples = static_cast<std::uint8_t>(std::max<std::uint32_t>(targets.samples, 1));
    return count != 0 || targets.depth != VK_FORMAT_UNDEFINED;
}

VkRenderPass PipelineTable::render_pass(const PipeKey& signature) {
    return render_pass(render_pass_key(signature));
}

VkRenderPass PipelineTable::render_pass(const RenderPassKey& wanted) {
    const RenderPassKey key = normalised(wanted);
    std::lock_guard hold(pass_lock_);
    auto& bucket = passes_[render_pass_key_hash(key)];
    for (const auto& [made, pass] : bucket)
        if (made == key)
            return pass;
    const RenderPassPlan plan = plan_render_pass(key);
    const VkSubpassDescription subpass{
        .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
        .colorAttachmentCount = plan.colour_count,
        .pColorAttachments = plan.colours.data(),
        .pDepthStencilAttachment = key.depth_format ? &plan.depth : nullptr};
    const VkRenderPassCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
        .attachmentCount = static_cast<std::uint32_t>(plan.attachments.size()),
        .pAttachments = plan.attachments.data(),
        .subpassCount = 1,
        .pSubpasses = &subpass,
        .dependencyCount = static_cast<std::uint32_t>(plan.dependencies.size()),
        .pDependencies = plan.dependencies.data()};
    VkRenderPass pass = VK_NULL_HANDLE;
    check(device_.calls().vkCreateRenderPass(device_.handle(), &info, nullptr, &pass),
          "vkCreateRenderPass(V.device, &ci, NULL, &rp)");
    bucket.emplace_back(key, pass);
    std::lock_guard counting(lock_);
    ++counts_.render_passes;
    return pass;
}

}  // namespace ks::gfx::vk
