/*
 * Builds graphics pipelines out of separately compiled parts, so that a new combination of known
 * shaders needs a link instead of a full compile. link() fetches a vertex-input part, the shader
 * parts and a fragment-output part, making those not yet there, and joins them. Shader parts come
 * one per stage on a shared universal layout, or as a pair with its own layout. The prepare calls
 * make shader parts ahead of the draw. lock_ guards the stage and pair maps and the counters,
 * parts_lock_ the universal layout and the two fixed parts.
 */
#include "gfx/vulkan/pipelines/pipeline_libraries.h"

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/stages/files/stage_files.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t most_refusals_printed = 64;
constexpr std::uint64_t most_first_lines = 2000;
constexpr std::uint32_t most_pushed_bindings = 32;

// Counts refusals across the whole process. It is atomic because report_refusal() takes no lock.
std::atomic<std::size_t> refusals_printed = 0;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One list topology stands for its whole class. Whatever is neither points nor lines gets the
// triangle list; patches do not get this far from link(), which turns them away first.
VkPrimitiveTopology list_topology(TopologyClass topology) {
    switch (topology) {
    case TopologyClass::points: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case TopologyClass::lines: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// The fragment-output part's signature: the key without its stages and topology.
PipeKey output_signature(PipeKey key) {
    // Keys that differ in shaders or topology alone then compare equal and share one output
    // library. Points is just a fixed value here; another constant would do as well.
    key.vertex_stage = 0;
    key.fragment_stage = 0;
    key.topology = TopologyClass::points;
    return key;
}

}  // namespace

// Prints what the driver refused and what happens instead, with the codes, variants and key words
// that lead to the stage's cached files. The early returns come before the stage record is read,
// so refusals past the limit cost no file access.
void report_refusal(const char* what, VkResult result, const Stage& first, const Stage* second,
                    const char* consequence, const std::optional<Path>& cache,
                    bool without_fragment) {
    // fetch_add gives the count before this call: 0 to 63 print in full, exactly one caller sees
    // 64 and prints the closing line, and later ones return silently.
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
    // The SPIR-V the driver was given, as the stage's record names it.
    std::string spirv;
    const auto number = static_cast<std::uint32_t>(first.kind);
    // Without a cache folder, or when no record can be read, the message simply leaves out the
    // SPIR-V name.
    if (cache)
        if (const std::optional<StageRecord> record =
                read_stage_record(stage_record_path(*cache, number, first.variant_hash), number))
            spirv = fmt::format(", SPIR-V spv/{:016x}.spv", record->spirv_hash);
    core::buffered_printf(
        "nvn_vk: THE DRIVER REFUSED %s: %s (%s code %016llx, variant %016llx = "
        "cache/vk/stage/%d_%016llx.st%s, key %x %x %x %x, forced outputs %x%s%s: %s\n",
        what, result_name(result).c_str(), first.kind == StageKind::vertex ? "vertex" : "fragment",
        static_cast<unsigned long long>(first.stage_key),
        static_cast<unsigned long long>(first.variant_hash), int(first.kind),
        static_cast<unsigned long long>(first.variant_hash), spirv.c_str(), first.key.words[0],
        first.key.words[1], first.key.words[2], first.key.words[3], first.key.key_word,
        without_fragment ? ", drawn without a fragment stage" : "", second_text.c_str(),
        consequence);
    // Pushes the message out at once, so that it is not left in the buffer if the program ends
    // abruptly soon after.
    core::stdout_buffer_flush();
}

// Unset variables count as 0: refuse nothing, keep no optimisation data for stage libraries, write
// no hold log. KS_VK_FAILLIB is a number and not a switch, see refuse_now(). stage_cache is not
// set here and keeps its default.
LibrarySettings LibrarySettings::from_environment() {
    return {.refuse_library = env::integer("KS_VK_FAILLIB").value_or(0),
            .optimise = env::integer("KS_VK_GPL_OPT").value_or(0) != 0,
            .hold_log = env::integer("KS_VK_HOLDLOG").value_or(0) != 0};
}

PipelineLibraries::PipelineLibraries(const Device& device, VkPipelineCache cache,
                                     const PipelineFeatures& features, LibrarySettings settings)
    : device_(device), cache_(cache), features_(features), settings_(settings), dynamic_([&] {
          // Works from the constructor's argument and not from features_, so it does not lean on
          // the order of the members, and it changes a copy, so features_ keeps what the caller
          // passed. The one list goes into every part made below, which keeps their dynamic states
          // in agreement when they are linked.
          PipelineFeatures listed = features;
          listed.dynamic_vertex_input = true;  // libraries always leave the vertex input dynamic
          return dynamic_states(listed);
      }()) {}

// Takes no lock, so other threads must be done with this object first. Pipelines made by link()
// and relink() are not kept here; whoever received them has to destroy them. Refused libraries sit
// in the maps as null handles, which Vulkan's destroy calls ignore.
PipelineLibraries::~PipelineLibraries() {
    const DeviceCalls& vk = device_.calls();
    const VkDevice handle = device_.handle();
    for (const VkPipeline library : vertex_input_)
        vk.vkDestroyPipeline(handle, library, nullptr);
    for (const auto& [key, library] : outputs_)
        vk.vkDestroyPipeline(handle, library, nullptr);
    // A cell has no value when its library was not asked for, such as slot 1 of a vertex stage
    // that was used with fragment stages alone.
    for (const auto& [stage, cells] : stages_)
        for (const MakeOnce<VkPipeline>& cell : cells->cells)
            if (const VkPipeline* library = cell.value())
                vk.vkDestroyPipeline(handle, *library, nullptr);
    for (const auto& [key, cell] : pairs_) {
        // The layouts are destroyed even when the library is null, since a refused pair keeps the
        // layouts made before the refusal.
        if (const PairLibrary* pair = cell->value()) {
            vk.vkDestroyPipeline(handle, pair->library, nullptr);
            vk.vkDestroyPipelineLayout(handle, pair->layout, nullptr);
            vk.vkDestroyDescriptorSetLayout(handle, pair->buffers_layout, nullptr);
            vk.vkDestroyDescriptorSetLayout(handle, pair->textures_layout, nullptr);
        }
    }
    vk.vkDestroyPipelineLayout(handle, universal_, nullptr);
    for (const VkDescriptorSetLayout set : universal_sets_)
        vk.vkDestroyDescriptorSetLayout(handle, set, nullptr);
}

LibraryCounts PipelineLibraries::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

// Decides whether this attempt counts as refused without asking the driver. made counts attempts,
// refused ones too, and stage and pair libraries have a counter each. With a setting of 3 the
// third attempt of each kind fails; a negative setting fails them all, and 0 fails none, since
// made is at least 1 by then.
bool PipelineLibraries::refuse_now(std::int64_t& made) {
    std::lock_guard hold(lock_);
    ++made;
    return settings_.refuse_library < 0 || made == settings_.refuse_library;
}

// Sorts one successful creation by what the driver reported: no valid feedback, found in the
// pipeline cache, or compiled. spent is the caller's own measurement in ms, while the driver's
// duration is in ns, hence the division by 1e6. It takes lock_ itself, so callers must not hold
// it.
void PipelineLibraries::note_feedback(bool link, const VkPipelineCreationFeedback& feedback,
                                      bool at_draw, double spent) {
    const bool valid = feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT;
    // The hit bit means something only when the valid bit is set as well.
    const bool hit = valid && (feedback.flags &
                               VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT);
    const double driver_ms = static_cast<double>(feedback.duration) / 1e6;
    const bool in_fight = at_draw && fight_.load(std::memory_order_relaxed);
    bool print = false;
    {
        std::lock_guard hold(lock_);
        FeedbackCounts& counts = link ? counts_.link_feedback : counts_.library_feedback;
        if (!valid) {
            ++counts.without;
        } else if (hit) {
            ++counts.hits;
        } else {
            ++counts.compiled;
            counts.driver_ms += driver_ms;
            // Links do not add to not_in_cache here; relink() adds its own, judged by elapsed
            // time.
            if (!link)
                ++counts_.not_in_cache;
        }
        // A creation without feedback lands among the non-hits here, so fight_not_hits can contain
        // more than real compiles.
        if (in_fight) {
            if (hit) {
                ++counts.fight_hits;
                counts.fight_hit_ms += spent;
            } else {
                ++counts.fight_not_hits;
                counts.fight_not_hit_ms += spent;
            }
            if (link)
                ++counts_.links_at_draw_in_fight;
            // The choice to print and the line count change together under lock_, so all threads
            // together stay within 2000 lines. The printing itself waits until the lock is
            // released.
            print = settings_.hold_log && first_lines_ < most_first_lines;
            first_lines_ += print ? 1 : 0;
        }
    }
    if (print)
        core::buffered_printf(
            "nvn_vk_first: frame %lld (fight): %s at a draw: %s, %.3f ms (the driver's own time "
            "%.3f ms)\n",
            static_cast<long long>(frame_.load(std::memory_order_relaxed)),
            link ? "pipeline LINKED" : "stage LIBRARY made",
            !valid ? "no feedback from the driver"
            : hit  ? "pipeline cache HIT"
                   : "COMPILED NOW (not in the pipeline cache)",
            spent, driver_ms);
}

// True once the stage has been given to prepare_fragment(); used for the wording of a log line. It
// takes lock_, so it cannot be called with that lock held.
bool PipelineLibraries::alone(const Stage& fragment) const {
    std::lock_guard hold(lock_);
    return alone_.contains(&fragment);
}

// Handed to a cell's get() for the case where the library is already being made elsewhere. The
// waiting_ hook, if one is set, runs after lock_ is released, so it may call back into this object
// and does not hold up other threads.
void PipelineLibraries::before_wait() {
    {
        std::lock_guard hold(lock_);
        ++counts_.waits;
    }
    if (waiting_)
        waiting_();
}

// start is taken before get() is entered, so the time booked covers the whole stay in it, the
// waiting_ hook included.
void PipelineLibraries::note_wait(std::chrono::steady_clock::time_point start) {
    const double spent = since(start);
    std::lock_guard hold(lock_);
    counts_.wait_ms += spent;
}

void PipelineLibraries::print_compiled_at_draw(const char* what, double spent,
                                               const std::string& stages) const {
    if (!settings_.hold_log)
        return;
    core::buffered_printf("nvn_vk_hold: frame %lld (%s): %s compiled at the draw, %.2f ms: %s\n",
                          static_cast<long long>(frame_.load(std::memory_order_relaxed)),
                          fight_.load(std::memory_order_relaxed) ? "fight" : "no fight", what,
                          spent, stages.c_str());
}

// Serves the vertex-input and fragment-output parts, which have no fallback: the result goes to
// check(). A refused shader library, in contrast, is counted and reported, and link() then gives
// up on that pipeline.
VkPipeline PipelineLibraries::create(const VkGraphicsPipelineCreateInfo& info,
                                     VkPipelineCache cache, const char* call) {
    VkPipeline made = VK_NULL_HANDLE;
    check(device_.calls().vkCreateGraphicsPipelines(device_.handle(), cache, 1, &info, nullptr,
                                                    &made),
          call);
    return made;
}

// Makes the one layout that stage libraries share, so that a vertex and a fragment library made
// apart can be linked. universal_ is read later without the lock, which works because it is
// written once; each path into make_stage_library() has to come through here first.
void PipelineLibraries::make_universal_layout() {
    std::lock_guard hold(parts_lock_);
    // universal_ is created last, so when it is set both set layouts exist too.
    if (universal_)
        return;
    const SetBindings sets = universal_bindings();
    const DeviceCalls& vk = device_.calls();
    // Set 0 holds the buffers and set 1 the textures, the same order as in the pair layouts and in
    // what link() hands out.
    const std::vector<VkDescriptorSetLayoutBinding>* lists[] = {&sets.buffers, &sets.textures};
    for (std::size_t i = 0; i < 2; ++i) {
        const VkDescriptorSetLayoutCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .bindingCount = static_cast<std::uint32_t>(lists[i]->size()),
            .pBindings = lists[i]->data()};
        check(vk.vkCreateDescriptorSetLayout(device_.handle(), &info, nullptr, &universal_sets_[i]),
              "vkCreateDescriptorSetLayout(V.device, &li, NULL, &g_udl[i])");
    }
    // One range serves both stages, and pair layouts declare the same one, so push constants lie
    // in the same place whichever way a pipeline was built.
    const VkPushConstantRange push{
        .stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
        .offset = 0,
        .size = graphics_push_bytes};
    const VkPipelineLayoutCreateInfo layout{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                            .setLayoutCount = 2,
                                            .pSetLayouts = universal_sets_.data(),
                                            .pushConstantRangeCount = 1,
                                            .pPushConstantRanges = &push};
    check(vk.vkCreatePipelineLayout(device_.handle(), &layout, nullptr, &universal_),
          "vkCreatePipelineLayout(V.device, &pl, NULL, &g_ulayout)");
}

// Makes the vertex-input part of a topology class on first use and keeps it until destruction.
// parts_lock_ is held through the creation, so a second thread waits and then finds the handle
// instead of making another.
VkPipeline PipelineLibraries::vertex_input_library(TopologyClass topology) {
    // Clamps to slots 0 to 2: a class numbered 3 would share the library in slot 2.
    const auto index = std::min<std::size_t>(std::to_underlying(topology), 2);
    std::lock_guard hold(parts_lock_);
    if (vertex_input_[index])
        return vertex_input_[index];
    const VkGraphicsPipelineLibraryCreateInfoEXT part{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT,
        .flags = VK_GRAPHICS_PIPELINE_LIBRARY_VERTEX_INPUT_INTERFACE_BIT_EXT};
    // Left empty because the vertex input is dynamic: bindings and attributes are set while
    // recording commands, so one library per class is enough for all vertex formats.
    const VkPipelineVertexInputStateCreateInfo input{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = list_topology(static_cast<TopologyClass>(index))};
    const VkPipelineDynamicStateCreateInfo dynamic{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic_.size()),
        .pDynamicStates = dynamic_.data()};
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &part,
        .flags = VK_PIPELINE_CREATE_LIBRARY_BIT_KHR |
                 VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT,
        .pVertexInputState = &input,
        .pInputAssemblyState = &assembly,
        .pDynamicState = &dynamic};
    vertex_input_[index] =
        create(info, VK_NULL_HANDLE,
               "vkCreateGraphicsPipelines(V.device, NULL, 1, &gi, NULL, &g_vilib[topo_class])");
    return vertex_input_[index];
}

// Finds or makes the fragment-output part for what is left of the key after output_signature().
// The list is searched from the front, which its limit keeps short. parts_lock_ is held
// throughout, so two threads cannot add the same signature twice.
VkPipeline PipelineLibraries::output_library(const PipeKey& key) {
    const PipeKey signature = output_signature(key);
    std::lock_guard hold(parts_lock_);
    for (const auto& [stored, library] : outputs_)
        if (stored == signature)
            return library;
    // Checked after the search, so a known signature is still found when the list is full; only a
    // new one beyond the limit is fatal.
    if (outputs_.size() == most_output_libraries)
        fatal("more than 128 pass signatures (fragment output libraries)");
    const VkGraphicsPipelineLibraryCreateInfoEXT part{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT,
        .flags = VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_OUTPUT_INTERFACE_BIT_EXT};
    // At most 8 targets are used, whatever the key says. Formats past the count stay zero, which
    // is VK_FORMAT_UNDEFINED.
    const std::uint32_t targets = std::min<std::uint32_t>(key.colour_targets, 8);
    std::array<VkFormat, PipeKey::most_targets> formats{};
    for (std::uint32_t j = 0; j < targets; ++j)
        formats[j] = static_cast<VkFormat>(key.colour_formats[j]);
    const DepthAttachmentFormats depth = depth_attachment_formats(key.depth_format);
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .pNext = &part,
        .colorAttachmentCount = targets,
        .pColorAttachmentFormats = formats.data(),
        .depthAttachmentFormat = depth.depth,
        .stencilAttachmentFormat = depth.stencil};
    const VkSampleMask mask = ~0u;
    // A key with 0 samples is taken as 1, since Vulkan has no sample count of 0. Sample shading is
    // on only if the key asks for it and the device has the feature.
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max<int>(key.samples, 1)),
        .sampleShadingEnable = key.sample_shading == 1 && features_.sample_shading,
        .minSampleShading = 1.0f,
        .pSampleMask = &mask};
    std::array<VkPipelineColorBlendAttachmentState, PipeKey::most_targets> blends{};
    for (std::uint32_t j = 0; j < targets; ++j)
        blends[j].colorWriteMask = 0xF;
    // COPY writes the colour unchanged, so it needs no logic op; any other operation is enabled
    // only where the device has the feature.
    const VkPipelineColorBlendStateCreateInfo blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .logicOpEnable = key.logic_op != VK_LOGIC_OP_COPY && features_.logic_op,
        .logicOp = static_cast<VkLogicOp>(key.logic_op),
        .attachmentCount = targets,
        .pAttachments = blends.data()};
    const VkPipelineDynamicStateCreateInfo dynamic{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic_.size()),
        .pDynamicStates = dynamic_.data()};
    // Retaining the optimisation data lets relink() use this part: Vulkan demands it of each
    // library that goes into a link with link-time optimisation.
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &rendering,
        .flags = VK_PIPELINE_CREATE_LIBRARY_BIT_KHR |
                 VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT,
        .pMultisampleState = &multisample,
        .pColorBlendState = &blend,
        .pDynamicState = &dynamic};
    // Made without the pipeline cache and without asking for feedback; this part contains no
    // shader code.
    const VkPipeline library =
        create(info, VK_NULL_HANDLE,
               "vkCreateGraphicsPipelines(V.device, NULL, 1, &gi, NULL, &g_olib[i].lib)");
    outputs_.emplace_back(signature, library);
    // lock_ is taken here while parts_lock_ is held. Taking the two in the opposite order anywhere
    // could deadlock.
    std::lock_guard counting(lock_);
    ++counts_.output_libraries;
    return library;
}

// Returns the library of one stage, made on first demand, or null if it was refused. how tells the
// caller whether this call made it, waited for it or found it. Callers check beforehand that the
// stage fits the universal layout.
VkPipeline PipelineLibraries::stage_library(const Stage& stage, bool without_fragment, bool at_draw,
                                            MadeHow& how) {
    make_universal_layout();
    MakeOnce<VkPipeline>* cell = nullptr;
    {
        // lock_ covers the map lookup and not the compile, so other stages can be compiled
        // meanwhile. The cells are on the heap behind a unique_ptr, so the pointer stays good when
        // the map grows after the lock is released.
        std::lock_guard hold(lock_);
        auto& cells = stages_[&stage];
        if (!cells)
            cells = std::make_unique<StageCells>();
        // Slot 0 is the ordinary library. Slot 1 is for a vertex stage drawn without a fragment
        // stage, whose library fills the fragment-shader part as well.
        cell = &cells->cells[without_fragment ? 1 : 0];
    }
    const auto start = std::chrono::steady_clock::now();
    const auto [library, made_how] =
        cell->get([&] { return make_stage_library(stage, without_fragment, at_draw); },
                  [&] {
                      before_wait();
                      return 0;
                  });
    // Just the thread that waited books this as waiting; the one that made the library books its
    // time as library time in make_stage_library().
    if (made_how == MadeHow::waited)
        note_wait(start);
    how = made_how;
    return library;
}

// Compiles one stage into a library and books the outcome. universal_ has to exist by now. A
// refusal is counted, reported and returned as null; the cell in stage_library() keeps that null,
// so link() sees the refusal again without another compile.
VkPipeline PipelineLibraries::make_stage_library(const Stage& stage, bool without_fragment,
                                                 bool at_draw) {
    const auto start = std::chrono::steady_clock::now();
    const bool fragment = stage.kind == StageKind::fragment;
    // A complete pipeline needs all four parts from its libraries. When no fragment library will
    // follow, the vertex library claims the fragment-shader part too, so that the link still has
    // the full set.
    const VkGraphicsPipelineLibraryCreateInfoEXT part{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT,
        .flags = fragment ? VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT
                 : without_fragment
                     ? VkGraphicsPipelineLibraryFlagsEXT(
                           VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT |
                           VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT)
                     : VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT};
    // The chain runs from rendering through feedback_info to part. The driver writes into feedback
    // during the creation call, so all of these have to live until it returns.
    VkPipelineCreationFeedback feedback{};
    const VkPipelineCreationFeedbackCreateInfo feedback_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pNext = &part,
        .pPipelineCreationFeedback = &feedback};
    // No attachment formats are given: they belong to the output library, so one stage library
    // serves different render targets.
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO, .pNext = &feedback_info};
    const VkPipelineShaderStageCreateInfo shader{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
        .stage = fragment ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT,
        .module = stage.module,
        .pName = "main"};
    // Only the counts are fixed. As no rectangles are given, dynamic_ has to list the viewport and
    // the scissor.
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    // Makes the last vertex of a primitive supply its flat-shaded values. Without the device
    // feature the struct stays out of the chain and Vulkan's default, the first vertex, holds.
    const VkPipelineRasterizationProvokingVertexStateCreateInfoEXT provoking{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_PROVOKING_VERTEX_STATE_CREATE_INFO_EXT,
        .provokingVertexMode = VK_PROVOKING_VERTEX_MODE_LAST_VERTEX_EXT};
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pNext = features_.provoking_vertex ? &provoking : nullptr,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .lineWidth = 1.0f};
    const VkPipelineDepthStencilStateCreateInfo depth_stencil{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .maxDepthBounds = 1.0f};
    const VkPipelineDynamicStateCreateInfo dynamic{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic_.size()),
        .pDynamicStates = dynamic_.data()};
    // Optimisation data is kept only when the setting asks for it, since relink() is what uses it.
    // Viewport and raster state go to vertex libraries, depth and stencil state to those that fill
    // the fragment-shader part. No multisample state is given, which is why link() sends keys with
    // sample shading to pair libraries.
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &rendering,
        .flags = VK_PIPELINE_CREATE_LIBRARY_BIT_KHR |
                 (settings_.optimise ? VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT
                                     : VkPipelineCreateFlags(0)),
        .stageCount = 1,
        .pStages = &shader,
        .pViewportState = fragment ? nullptr : &viewport,
        .pRasterizationState = fragment ? nullptr : &raster,
        .pDepthStencilState = fragment || without_fragment ? &depth_stencil : nullptr,
        .pDynamicState = &dynamic,
        .layout = universal_};
    VkPipeline library = VK_NULL_HANDLE;
    // This value stands when refuse_now() skips the driver call, so a forced refusal takes the
    // same path as a real one.
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    if (!refuse_now(stage_libraries_made_))
        result = device_.calls().vkCreateGraphicsPipelines(device_.handle(), cache_, 1, &info,
                                                           nullptr, &library);
    if (result != VK_SUCCESS) {
        {
            std::lock_guard hold(lock_);
            ++counts_.refused;
        }
        report_refusal("A STAGE LIBRARY", result, stage, nullptr,
                       "pipelines with this stage are made whole instead", settings_.stage_cache,
                       without_fragment);
        return VK_NULL_HANDLE;
    }
    const double spent = since(start);
    note_feedback(false, feedback, at_draw, spent);
    if (at_draw)
        print_compiled_at_draw(
            "STAGE LIBRARY", spent,
            core::string_printf(
                "%s code %016llx (key %x %x %x %x, forced outputs %x)%s",
                fragment ? "fragment" : "vertex", static_cast<unsigned long long>(stage.stage_key),
                stage.key.words[0], stage.key.words[1], stage.key.words[2], stage.key.words[3],
                stage.key.key_word,
                without_fragment ? " (a vertex stage drawn without a fragment stage)" : ""));
    // Taken only now because note_feedback() above takes lock_ itself, and because compiling under
    // it would hold up the other threads.
    std::lock_guard hold(lock_);
    ++counts_.stage_libraries;
    counts_.library_ms += spent;
    (at_draw ? counts_.libraries_at_draw : counts_.libraries_by_others).add(spent);
    return library;
}

// Works like stage_library(), with a pair as the unit. The sample count and per-sample shading are
// in the map's key because the library's multisample state contains them: the same two shaders at
// 1 and at 4 samples are two libraries. A null fragment is a key value of its own.
const PipelineLibraries::PairLibrary& PipelineLibraries::pair_library(const Stage& vertex,
                                                                      const Stage* fragment,
                                                                      std::uint8_t samples,
                                                                      std::uint8_t per_sample,
                                                                      bool at_draw, MadeHow& how) {
    MakeOnce<PairLibrary>* cell = nullptr;
    {
        std::lock_guard hold(lock_);
        auto& owned = pairs_[{&vertex, fragment, samples, per_sample}];
        if (!owned)
            owned = std::make_unique<MakeOnce<PairLibrary>>();
        cell = owned.get();
    }
    const auto start = std::chrono::steady_clock::now();
    const auto [pair, made_how] =
        cell->get([&] { return make_pair_library(vertex, fragment, samples, per_sample, at_draw); },
                  [&] {
                      before_wait();
                      return 0;
                  });
    if (made_how == MadeHow::waited)
        note_wait(start);
    how = made_how;
    return pair;
}

// Makes the layouts from the bindings these two stages use, then compiles both stages into one
// library. The time measured covers the layouts too. A refusal is returned as a pair with a null
// library, which link() checks for.
PipelineLibraries::PairLibrary PipelineLibraries::make_pair_library(const Stage& vertex,
                                                                    const Stage* fragment,
                                                                    std::uint8_t samples,
                                                                    std::uint8_t per_sample,
                                                                    bool at_draw) {
    const auto start = std::chrono::steady_clock::now();
    const DeviceCalls& vk = device_.calls();
    PairLibrary pair;
    const SetBindings sets = graphics_bindings(vertex, fragment);
    // Buffers use push descriptors only if the device has them and the pair needs at most 32
    // buffer bindings: 32 are pushed, 33 get an ordinary set. The choice is built into the set
    // layout, so link() passes the flag on for the code that binds.
    pair.pushed_buffers = features_.push_descriptors && sets.buffers.size() <= most_pushed_bindings;
    pair.buffer_bindings = static_cast<std::uint32_t>(sets.buffers.size());
    pair.texture_bindings = static_cast<std::uint32_t>(sets.textures.size());
    const auto [buffers_layout, textures_layout] =
        make_set_layouts(device_, sets, pair.pushed_buffers,
                         "vkCreateDescriptorSetLayout(V.device, &li, NULL, &l->dl[i])");
    pair.buffers_layout = buffers_layout;
    pair.textures_layout = textures_layout;
    const VkDescriptorSetLayout set_layouts[] = {pair.buffers_layout, pair.textures_layout};
    const VkPushConstantRange push{
        .stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
        .offset = 0,
        .size = graphics_push_bytes};
    const VkPipelineLayoutCreateInfo layout{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                            .setLayoutCount = 2,
                                            .pSetLayouts = set_layouts,
                                            .pushConstantRangeCount = 1,
                                            .pPushConstantRanges = &push};
    check(vk.vkCreatePipelineLayout(device_.handle(), &layout, nullptr, &pair.layout),
          "vkCreatePipelineLayout(V.device, &pl, NULL, &l->layout)");

    const VkGraphicsPipelineLibraryCreateInfoEXT part{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT,
        .flags = VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT |
                 VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT};
    VkPipelineCreationFeedback feedback{};
    const VkPipelineCreationFeedbackCreateInfo feedback_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pNext = &part,
        .pPipelineCreationFeedback = &feedback};
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO, .pNext = &feedback_info};
    // Without a fragment stage the second entry has a null module, but stageCount below is then 1
    // and the driver does not read it.
    const VkPipelineShaderStageCreateInfo shaders[2] = {
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = vertex.module,
         .pName = "main"},
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
         .module = fragment ? fragment->module : VK_NULL_HANDLE,
         .pName = "main"}};
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    const VkPipelineRasterizationProvokingVertexStateCreateInfoEXT provoking{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_PROVOKING_VERTEX_STATE_CREATE_INFO_EXT,
        .provokingVertexMode = VK_PROVOKING_VERTEX_MODE_LAST_VERTEX_EXT};
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pNext = features_.provoking_vertex ? &provoking : nullptr,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .lineWidth = 1.0f};
    const VkSampleMask mask = ~0u;
    // Has to agree with the output library this one is linked with; both work out samples and
    // sample shading in the same way.
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max<int>(samples, 1)),
        .sampleShadingEnable = per_sample == 1 && features_.sample_shading,
        .minSampleShading = 1.0f,
        .pSampleMask = &mask};
    const VkPipelineDepthStencilStateCreateInfo depth_stencil{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .maxDepthBounds = 1.0f};
    const VkPipelineDynamicStateCreateInfo dynamic{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic_.size()),
        .pDynamicStates = dynamic_.data()};
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &rendering,
        .flags = VK_PIPELINE_CREATE_LIBRARY_BIT_KHR |
                 VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT,
        .stageCount = fragment ? 2u : 1u,
        .pStages = shaders,
        .pViewportState = &viewport,
        .pRasterizationState = &raster,
        .pMultisampleState = &multisample,
        .pDepthStencilState = &depth_stencil,
        .pDynamicState = &dynamic,
        .layout = pair.layout};
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    if (!refuse_now(pair_libraries_made_))
        result = vk.vkCreateGraphicsPipelines(device_.handle(), cache_, 1, &info, nullptr,
                                              &pair.library);
    if (result != VK_SUCCESS) {
        // The layouts made above stay in the pair and are freed by the destructor, not here.
        pair.library = VK_NULL_HANDLE;
        {
            std::lock_guard hold(lock_);
            ++counts_.refused;
        }
        report_refusal("A PAIR LIBRARY", result, vertex, fragment,
                       "pipelines of this pair are made whole instead", settings_.stage_cache);
        return pair;
    }
    const double spent = since(start);
    note_feedback(false, feedback, at_draw, spent);
    // Printed before lock_ is taken below, because alone() takes that lock as well.
    if (at_draw)
        print_compiled_at_draw(
            "PAIR LIBRARY", spent,
            core::string_printf(
                "vertex code %016llx (forced outputs %x), fragment code %016llx (%s)",
                static_cast<unsigned long long>(vertex.stage_key), vertex.key.key_word,
                static_cast<unsigned long long>(fragment ? fragment->stage_key : 0),
                fragment && alone(*fragment)
                    ? "a fragment stage of a program without a vertex stage"
                    : "a program with both stages, or a pair the look-ahead met"));
    std::lock_guard hold(lock_);
    ++counts_.pair_libraries;
    counts_.library_ms += spent;
    (at_draw ? counts_.libraries_at_draw : counts_.libraries_by_others).add(spent);
    return pair;
}

// Makes the shader libraries of a vertex and fragment combination before a draw asks for them. It
// does nothing while either stage is not made(). What cannot go by stage, such as a fragment stage
// with sample shading, gets a pair library only if the caller sets pair.
void PipelineLibraries::prepare(const Stage& vertex, const Stage* fragment,
                                std::uint8_t sample_shading, bool pair) {
    if (!vertex.made() || (fragment && !fragment->made()))
        return;
    MadeHow how = MadeHow::found;
    const bool by_stage = mode() == LibraryMode::stages && fits_universal_layout(vertex) &&
                          (!fragment || fits_universal_layout(*fragment)) &&
                          !(fragment && sample_shading);
    if (by_stage) {
        stage_library(vertex, fragment == nullptr, false, how);
        if (fragment)
            stage_library(*fragment, false, false, how);
    } else if (mode() != LibraryMode::whole && pair) {
        // Prepared for 1 sample, so link() finds this library for keys whose samples are 1;
        // another count gets a library of its own when it is linked.
        pair_library(vertex, fragment, 1, fragment ? sample_shading : 0, false, how);
    }
}

// Fills slot 0 alone. The library for drawing a vertex stage without a fragment stage is left to
// prepare() or link().
void PipelineLibraries::prepare_stage(const Stage& stage) {
    if (mode() != LibraryMode::stages || !stage.made() || !fits_universal_layout(stage))
        return;
    MadeHow how = MadeHow::found;
    stage_library(stage, false, false, how);
}

// Remembers, in every mode, that this fragment stage came alone. The result says whether stage
// libraries can serve the stage, not that one exists: a stage that is not yet made() gives true
// with no library behind it.
bool PipelineLibraries::prepare_fragment(const Stage& fragment) {
    {
        std::lock_guard hold(lock_);
        alone_.insert(&fragment);
    }
    if (mode() != LibraryMode::stages || !fits_universal_layout(fragment))
        return false;
    if (fragment.made()) {
        MadeHow how = MadeHow::found;
        stage_library(fragment, false, false, how);
    }
    return true;
}

// Compiles a stage's libraries and destroys them at once, so what stays is what the driver put
// into the pipeline cache. Nothing goes into stages_, so a later stage_library() still makes its
// own and may then hit that cache. Returns how many were made, 0 to 2; reaching 2 takes second and
// a vertex stage.
std::uint32_t PipelineLibraries::compile_and_release(const Stage& stage, bool second) {
    const bool vertex = stage.kind == StageKind::vertex;
    if (mode() != LibraryMode::stages || !stage.made() || !fits_universal_layout(stage) ||
        (!vertex && stage.kind != StageKind::fragment))
        return 0;
    // stage_library() normally sees to the layout, and this path goes round it.
    make_universal_layout();
    std::uint32_t made = 0;
    for (const bool without_fragment : {false, true}) {
        if (without_fragment && !(second && vertex))
            break;
        if (const VkPipeline library = make_stage_library(stage, without_fragment, false)) {
            device_.calls().vkDestroyPipeline(device_.handle(), library, nullptr);
            ++made;
        }
    }
    return made;
}

// Returns a vertex stage that came from a record and whose ordinary library exists, or null if
// there is none. Which one comes back, when several qualify, depends on the order of the map.
const Stage* PipelineLibraries::library_made_from_record() const {
    if (mode() != LibraryMode::stages)
        return nullptr;
    std::lock_guard hold(lock_);
    for (const auto& [stage, cells] : stages_) {
        // No value means the library is not made yet, and a null handle means it was refused;
        // neither counts.
        const VkPipeline* library = cells->cells[0].value();
        if (stage->kind == StageKind::vertex && stage->from_record && stage->made() && library &&
            *library != VK_NULL_HANDLE)
            return stage;
    }
    return nullptr;
}

// Asks without making anything whether the shader libraries for this draw are already there. The
// slots are those link() uses: 0 for both stages when there is a fragment stage, 1 for a vertex
// stage alone. The vertex-input and output parts are not looked at.
bool PipelineLibraries::stage_libraries_ready(const PipeKey& key, const Stage& vertex,
                                              const Stage* fragment) const {
    if (mode() != LibraryMode::stages || key.sample_shading != 0)
        return false;
    std::lock_guard hold(lock_);
    const auto ready = [&](const Stage& stage, std::size_t slot) {
        const auto found = stages_.find(&stage);
        return found != stages_.end() && found->second->cells[slot].value() &&
               *found->second->cells[slot].value() != VK_NULL_HANDLE;
    };
    return fragment ? ready(vertex, 0) && ready(*fragment, 0) : ready(vertex, 1);
}

// Fetches the parts for a key and joins them into a pipeline. nullopt means that libraries cannot
// serve this key or that the driver refused a part or the link, and the caller has to get the
// pipeline another way. The receiver owns the pipeline, while layouts and parts stay with this
// object.
std::optional<LinkedPipeline> PipelineLibraries::link(const PipeKey& key, const Stage& vertex,
                                                      const Stage* fragment, bool at_draw) {
    // Patches stop here because the vertex-input part is made for point, line and triangle lists
    // only.
    if (key.topology == TopologyClass::patches || mode() == LibraryMode::whole)
        return std::nullopt;
    // The clock starts before the libraries are fetched, so the link times also contain what was
    // spent on making them or waiting for them.
    const auto start = std::chrono::steady_clock::now();
    LinkedPipeline linked;
    std::vector<VkPipeline> parts;
    const char* what = "A LINK OF LIBRARIES";
    // The costliest case wins: compiled over waited over ready. If the vertex library was waited
    // for and the fragment library made, the result is compiled, and a later waited or found does
    // not lower it.
    const auto how_of = [&linked](MadeHow how) {
        if (how == MadeHow::made)
            linked.how = LibrariesHow::compiled;
        else if (how == MadeHow::waited && linked.how == LibrariesHow::ready)
            linked.how = LibrariesHow::waited;
    };
    // One stage that does not fit the universal layout is enough to send both to a pair library.
    const bool by_stage = mode() == LibraryMode::stages && key.sample_shading == 0 &&
                          fits_universal_layout(vertex) &&
                          (!fragment || fits_universal_layout(*fragment));
    if (by_stage) {
        what = "A LINK OF STAGE LIBRARIES";
        MadeHow how = MadeHow::found;
        const VkPipeline vertex_library = stage_library(vertex, fragment == nullptr, at_draw, how);
        how_of(how);
        VkPipeline fragment_library = VK_NULL_HANDLE;
        if (fragment) {
            fragment_library = stage_library(*fragment, false, at_draw, how);
            how_of(how);
        }
        // Returns before the vertex-input and output parts are fetched, so a refused stage does
        // not cause either to be made.
        if (!vertex_library || (fragment && !fragment_library))
            return std::nullopt;
        parts = {vertex_input_library(key.topology), vertex_library};
        if (fragment_library)
            parts.push_back(fragment_library);
        linked.layout = universal_;
        linked.buffers_layout = universal_sets_[0];
        linked.textures_layout = universal_sets_[1];
        linked.buffer_bindings = universal_buffer_bindings;
        linked.texture_bindings = universal_texture_bindings;
        linked.universal_layout = true;
    } else {
        MadeHow how = MadeHow::found;
        const PairLibrary& pair =
            pair_library(vertex, fragment, key.samples, key.sample_shading, at_draw, how);
        how_of(how);
        if (!pair.library)
            return std::nullopt;
        parts = {vertex_input_library(key.topology), pair.library};
        linked.layout = pair.layout;
        linked.buffers_layout = pair.buffers_layout;
        linked.textures_layout = pair.textures_layout;
        linked.buffer_bindings = pair.buffer_bindings;
        linked.texture_bindings = pair.texture_bindings;
        linked.pushed_buffers = pair.pushed_buffers;
    }
    parts.push_back(output_library(key));

    VkPipelineCreationFeedback feedback{};
    const VkPipelineCreationFeedbackCreateInfo feedback_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pPipelineCreationFeedback = &feedback};
    const VkPipelineLibraryCreateInfoKHR libraries{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR,
        .pNext = &feedback_info,
        .libraryCount = static_cast<std::uint32_t>(parts.size()),
        .pLibraries = parts.data()};
    // No optimisation flag is set, so this is the quick link; relink() can do the slower one from
    // the same parts.
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &libraries,
        .layout = linked.layout};
    const VkResult result = device_.calls().vkCreateGraphicsPipelines(
        device_.handle(), cache_, 1, &info, nullptr, &linked.handle);
    if (result != VK_SUCCESS) {
        {
            std::lock_guard hold(lock_);
            ++counts_.refused_links;
        }
        report_refusal(what, result, vertex, fragment, "this pipeline is made whole instead",
                       settings_.stage_cache);
        return std::nullopt;
    }
    const double spent = since(start);
    note_feedback(true, feedback, at_draw, spent);
    // The parts are handed over only where a relink can follow. They are borrowed handles, good
    // for as long as this object lives.
    if (by_stage && optimising())
        linked.parts = std::move(parts);
    std::lock_guard hold(lock_);
    ++counts_.links;
    counts_.link_ms += spent;
    (at_draw ? counts_.links_at_draw : counts_.links_by_others).add(spent);
    return linked;
}

void PipelineLibraries::note_relink_queued() {
    std::lock_guard hold(lock_);
    ++counts_.relinks_queued;
}

// Links the same parts again with link-time optimisation, on the layout of the first link. It
// needs linked.parts, which link() fills only for stage libraries while optimising() holds. The
// caller owns the new pipeline and keeps the old one, as linked is not changed. A refusal is
// counted but not printed, and gives null.
VkPipeline PipelineLibraries::relink(const LinkedPipeline& linked) {
    const auto start = std::chrono::steady_clock::now();
    const VkPipelineLibraryCreateInfoKHR libraries{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR,
        .libraryCount = static_cast<std::uint32_t>(linked.parts.size()),
        .pLibraries = linked.parts.data()};
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &libraries,
        .flags = VK_PIPELINE_CREATE_LINK_TIME_OPTIMIZATION_BIT_EXT,
        .layout = linked.layout};
    VkPipeline optimised = VK_NULL_HANDLE;
    const VkResult result = device_.calls().vkCreateGraphicsPipelines(device_.handle(), cache_, 1,
                                                                      &info, nullptr, &optimised);
    const double spent = since(start);
    // Taken after the driver call, so that a long optimisation does not hold up draws that need
    // lock_.
    std::lock_guard hold(lock_);
    if (result != VK_SUCCESS) {
        ++counts_.refused_relinks;
        return VK_NULL_HANDLE;
    }
    ++counts_.relinks;
    counts_.relink_ms += spent;
    // No feedback is asked for here, so the time stands in for it: a relink slower than
    // relink_cached_ms counts as not found in the cache.
    if (spent > relink_cached_ms)
        ++counts_.not_in_cache;
    return optimised;
}

}  // namespace ks::gfx::vk
