/*
 * Lets the GPU apply a draw count that it wrote itself, by zeroing the instance counts of the
 * records beyond that count. The constructor settles how such draws are read; in pass mode, add()
 * queues one request per record in the current slot's mapped buffer. Before the slot is submitted,
 * before_submit() records one compute dispatch over the queue into the upload commands and empties
 * it. A queue serves one count buffer and one window of the ring, which takes() lets a caller test
 * beforehand.
 */
#include "gfx/vulkan/replay/indirect_count_pass.h"

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

// Must equal local_size_x in the shader, or the dispatch would cover the wrong number of requests.
constexpr std::uint32_t group_size = 64;
// Three words to a request: the word of the instance count in the ring, the word of the count in
// its buffer, and the record's number.
constexpr VkDeviceSize request_bytes = 3 * sizeof(std::uint32_t);

// Zeroes the instance count of record q[3i + 2] when the count is not above its number.
constexpr const char* pass_source = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Ring { uint r[]; };
layout(std430, binding = 1) readonly buffer Cnt { uint c[]; };
layout(std430, binding = 2) readonly buffer Req { uint q[]; };
layout(push_constant) uniform PC { uint n; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < n && c[q[3u * i + 1u]] <= q[3u * i + 2u])
        r[q[3u * i]] = 0u;
}
)";

}  // namespace

IndirectCountPass::IndirectCountPass(const Device& device, Allocator& allocator,
                                     CommandStream& stream, StreamRing& ring,
                                     const ShaderCompiler& compiler, int asked)
    : device_(device), stream_(stream), ring_(ring) {
    const VkPhysicalDeviceFeatures& core = device.features().core.features;
    const bool first_instance = core.drawIndirectFirstInstance;
    // Both GPU modes need drawIndirectFirstInstance, since without it Vulkan demands a
    // firstInstance of 0 in the records. A value of 1 prefers the count commands and falls back to
    // the pass; other nonzero values go straight to the pass. make() comes last in the condition,
    // so nothing is created unless push descriptors are there.
    if (asked == 1 && device.features().v12.drawIndirectCount && first_instance) {
        mode_ = IndirectCountMode::commands;
    } else if (asked != 0 && first_instance && device.caps().push_descriptors && make(compiler)) {
        mode_ = IndirectCountMode::pass;
        for (Queue& queue : queues_)
            queue.requests = Buffer::create(device, allocator, requests_per_slot * request_bytes,
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
        stream.add_listener(*this);
    }
    const char* how =
        mode_ == IndirectCountMode::pass
            ? "records read by the GPU (vkCmdDraw(Indexed)Indirect), a count applied by a compute "
              "pass before the command buffer (no drawIndirectCount, or KS_VK_GPUCOUNT=2)"
        : mode_ == IndirectCountMode::commands
            ? "read by the GPU (vkCmdDraw(Indexed)Indirect(Count))"
        : asked != 0 ? "read on the CPU (the device lacks drawIndirectCount and what its stand-in "
                       "needs: drawIndirectFirstInstance, VK_KHR_push_descriptor)"
                     : "read on the CPU (KS_VK_GPUCOUNT=0)";
    core::buffered_printf("nvn_vk: indirect draws whose count or records compute wrote: %s\n", how);
}

// The handles are tested one by one because make() can fail after creating the layouts, which then
// still have to be destroyed here.
IndirectCountPass::~IndirectCountPass() {
    const DeviceCalls& vk = device_.calls();
    if (mode_ == IndirectCountMode::pass)
        stream_.remove_listener(*this);
    if (pipeline_)
        vk.vkDestroyPipeline(device_.handle(), pipeline_, nullptr);
    if (layout_)
        vk.vkDestroyPipelineLayout(device_.handle(), layout_, nullptr);
    if (set_layout_)
        vk.vkDestroyDescriptorSetLayout(device_.handle(), set_layout_, nullptr);
}

// Builds the compute pipeline and tells whether it can be used; on false the layouts stay behind
// for the destructor.
bool IndirectCountPass::make(const ShaderCompiler& compiler) {
    const DeviceCalls& vk = device_.calls();
    VkDescriptorSetLayoutBinding bindings[3];
    for (std::uint32_t i = 0; i < 3; ++i)
        bindings[i] = {.binding = i,
                       .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                       .descriptorCount = 1,
                       .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT};
    // Push descriptors put the buffers straight into the command buffer, so no descriptor pool or
    // set has to outlive the submission.
    const VkDescriptorSetLayoutCreateInfo set{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR,
        .bindingCount = 3,
        .pBindings = bindings};
    check(vk.vkCreateDescriptorSetLayout(device_.handle(), &set, nullptr, &set_layout_),
          "vkCreateDescriptorSetLayout(V.device, &li, NULL, &GE.dl)");
    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(std::uint32_t)};
    const VkPipelineLayoutCreateInfo layout{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                            .setLayoutCount = 1,
                                            .pSetLayouts = &set_layout_,
                                            .pushConstantRangeCount = 1,
                                            .pPushConstantRanges = &push};
    check(vk.vkCreatePipelineLayout(device_.handle(), &layout, nullptr, &layout_),
          "vkCreatePipelineLayout(V.device, &pli, NULL, &GE.pl)");
    const VkShaderModule module = compiler.module(device_, CompileStage::compute, pass_source,
                                                  "the stand-in for drawIndirectCount");
    if (!module)
        return false;
    const VkComputePipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                  .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                  .module = module,
                  .pName = "main"},
        .layout = layout_};
    const VkResult made = vk.vkCreateComputePipelines(device_.handle(), VK_NULL_HANDLE, 1, &info,
                                                      nullptr, &pipeline_);
    // Vulkan lets a module go once the pipeline creation has returned, whether or not it
    // succeeded.
    vk.vkDestroyShaderModule(device_.handle(), module, nullptr);
    if (made != VK_SUCCESS)
        pipeline_ = VK_NULL_HANDLE;
    return pipeline_ != VK_NULL_HANDLE;
}

// Bytes of ring the shader must see to reach both words, counted from `lowest` rounded down to the
// alignment. With an alignment of 64, words at 100 and 300 need 300 + 4 - 64 = 240 bytes.
VkDeviceSize IndirectCountPass::span(VkDeviceSize lowest, VkDeviceSize highest) const {
    const VkDeviceSize alignment = device_.limits().minStorageBufferOffsetAlignment;
    return highest + sizeof(std::uint32_t) - lowest / alignment * alignment;
}

// Tells whether a whole draw's records would fit, with `first` and `last` as the lowest and
// highest instance count offsets. It reserves nothing, so the add() calls should follow before
// anything else is queued.
bool IndirectCountPass::takes(VkBuffer count_buffer, std::uint32_t records, VkDeviceSize first,
                              VkDeviceSize last) const {
    if (mode_ != IndirectCountMode::pass || records > requests_per_slot)
        return false;
    const Queue& queue = queues_[stream_.current_slot()];
    // With no recording under way or nothing queued, neither a count buffer nor a window is fixed
    // yet, so the new records alone decide.
    if (!stream_.is_recording() || queue.count == 0)
        return span(first, last) <= ring_.binding_window();
    return queue.count_buffer == count_buffer && queue.count + records <= requests_per_slot &&
           span(std::min(queue.lowest, first), std::max(queue.highest, last)) <=
               ring_.binding_window();
}

// Queues one record, or returns false and leaves the queue as it was, so the caller must then
// handle the draw another way.
bool IndirectCountPass::add(VkDeviceSize instance_offset, VkBuffer count_buffer,
                            VkDeviceSize count_offset, std::uint32_t record) {
    // Comes before the slot is read, so that the request joins the queue of the command buffer
    // being recorded.
    stream_.recording_for_ops();
    Queue& queue = queues_[stream_.current_slot()];
    // An empty queue still holds the bounds of its last batch, so they count only once something
    // is queued.
    const VkDeviceSize lowest =
        queue.count ? std::min(queue.lowest, instance_offset) : instance_offset;
    const VkDeviceSize highest =
        queue.count ? std::max(queue.highest, instance_offset) : instance_offset;
    if (mode_ != IndirectCountMode::pass || queue.count == requests_per_slot ||
        (queue.count && queue.count_buffer != count_buffer) ||
        span(lowest, highest) > ring_.binding_window()) {
        ++counters_.refused;
        return false;
    }
    auto* words = reinterpret_cast<std::uint32_t*>(queue.requests.mapped()) + 3 * queue.count;
    // The shader indexes arrays of uint, so byte offsets become word numbers: 260 becomes 65. This
    // one still counts from the start of the ring.
    words[0] = static_cast<std::uint32_t>(instance_offset / sizeof(std::uint32_t));
    words[1] = static_cast<std::uint32_t>(count_offset / sizeof(std::uint32_t));
    // The shader zeroes a record when the count is not above this number: with a count of 3,
    // records 0 to 2 stay and record 3 draws no instances.
    words[2] = record;
    queue.count_buffer = count_buffer;
    queue.lowest = lowest;
    queue.highest = highest;
    ++queue.count;
    return true;
}

void IndirectCountPass::before_submit(int slot, VkCommandBuffer) {
    Queue& queue = queues_[slot];
    if (queue.count == 0)
        return;
    const DeviceCalls& vk = device_.calls();
    const VkDeviceSize alignment = device_.limits().minStorageBufferOffsetAlignment;
    // A storage buffer's descriptor offset must be a multiple of this alignment, so the window
    // starts at or below the lowest word.
    const VkDeviceSize base = queue.lowest / alignment * alignment;
    // The requests name ring words from the ring's start; the shader sees the window from `base`.
    auto* words = reinterpret_cast<std::uint32_t*>(queue.requests.mapped());
    // With `base` at 64, word 25 becomes 25 - 16 = 9. The requests are changed in place, so this
    // may run only once per batch; emptying the queue at the end sees to that.
    for (std::uint32_t i = 0; i < queue.count; ++i)
        words[3 * i] -= static_cast<std::uint32_t>(base / sizeof(std::uint32_t));

    VkCommandBuffer up = stream_.uploads();
    // Makes earlier writes, such as the count that compute left, visible before the shader reads
    // them and overwrites instance counts.
    record_memory_barrier(vk, up, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                          VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT);
    // The ring window ends just after the highest word, the same extent that span() measured.
    // Count offsets run from the start of their buffer, so that one is bound whole.
    const VkDescriptorBufferInfo buffers[] = {
        {ring_.buffer().handle(), base, queue.highest + sizeof(std::uint32_t) - base},
        {queue.count_buffer, 0, VK_WHOLE_SIZE},
        {queue.requests.handle(), 0, queue.count * request_bytes},
    };
    VkWriteDescriptorSet writes[3];
    for (std::uint32_t i = 0; i < 3; ++i)
        writes[i] = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                     .dstBinding = i,
                     .descriptorCount = 1,
                     .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                     .pBufferInfo = &buffers[i]};
    vk.vkCmdBindPipeline(up, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
    vk.vkCmdPushDescriptorSetKHR(up, VK_PIPELINE_BIND_POINT_COMPUTE, layout_, 0, 3, writes);
    vk.vkCmdPushConstants(up, layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof queue.count,
                          &queue.count);
    // Rounds up to whole groups: 100 requests take 2 groups, or 128 invocations, and the pushed
    // count keeps the last 28 idle.
    vk.vkCmdDispatch(up, (queue.count + group_size - 1) / group_size, 1, 1);
    // Without this the draws could fetch their records before the zeros are visible.
    record_memory_barrier(vk, up, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                          VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_MEMORY_READ_BIT);
    ++counters_.passes;
    counters_.records += queue.count;
    // Leaves the slot ready for its next batch, which may name another count buffer.
    queue.count = 0;
    queue.count_buffer = VK_NULL_HANDLE;
}

}  // namespace ks::gfx::vk
