/*
 * Runs small compute dispatches that write and read buffers on the GPU, and compares what they
 * read once the GPU is done. Stores and read results live in slices of one mapped scratch buffer,
 * which take() hands out front to back. A read only queues a check with the serial of the
 * submission that will carry it; execute() and settle() then call verify(), which compares the
 * checks whose serial has finished. A slice must stay untouched until then, so take() waits and
 * verifies before it starts over. The ShaderKit supplies the pipelines and must outlive the
 * machine's use of them.
 */
#include "tests/runtime/gfx/vulkan/coherence/vulkan/on_gpu/vulkan_machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk::test {
namespace {

// One slice has to fit in this. A read takes 4 bytes for each byte checked, so a single read can
// cover at most 2 MiB.
constexpr VkDeviceSize scratch_size = 8 << 20;
// Must equal local_size_x, which both shaders spell out themselves; dispatch() derives the group
// count from it.
constexpr std::uint32_t group_size = 64;

// Stores words of the target: pair i puts its value at word base + its index.
constexpr const char* writer_glsl = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) buffer Target { uint words[]; } target;
layout(std430, set = 0, binding = 1) readonly buffer Stores { uvec2 pairs[]; } stores;
layout(push_constant) uniform Push { uint base; uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count)
        target.words[push.base + stores.pairs[i].x] = stores.pairs[i].y;
}
)";

// Copies bytes of the source from a byte offset out, a word each.
constexpr const char* reader_glsl = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Source { uint words[]; } source;
layout(std430, set = 0, binding = 1) writeonly buffer Bytes { uint bytes[]; } copied;
layout(push_constant) uniform Push { uint offset; uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) {
        uint at = push.offset + i;
        copied.bytes[i] = (source.words[at >> 2] >> (8u * (at & 3u))) & 0xFFu;
    }
}
)";

}  // namespace

// Both shaders take two storage buffers and two push constants, so one set layout and one pipeline
// layout serve both pipelines.
ShaderKit::ShaderKit(const Device& device, const ShaderCompiler& compiler) : device_(device) {
    const DeviceCalls& vk = device.calls();
    VkDescriptorSetLayoutBinding bindings[2];
    for (std::uint32_t i = 0; i < 2; ++i)
        bindings[i] = {.binding = i,
                       .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                       .descriptorCount = 1,
                       .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT};
    // The push descriptor flag is what lets dispatch() record its buffers straight into the
    // command buffer, with no descriptor pool and no sets to keep alive until the GPU is done.
    const VkDescriptorSetLayoutCreateInfo set{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR,
        .bindingCount = 2,
        .pBindings = bindings};
    check(vk.vkCreateDescriptorSetLayout(device.handle(), &set, nullptr, &set_layout_),
          "vkCreateDescriptorSetLayout");
    // Eight bytes: the two uints of each shader's Push block and of the array dispatch() takes.
    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, 8};
    const VkPipelineLayoutCreateInfo layout{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                            .setLayoutCount = 1,
                                            .pSetLayouts = &set_layout_,
                                            .pushConstantRangeCount = 1,
                                            .pPushConstantRanges = &push};
    check(vk.vkCreatePipelineLayout(device.handle(), &layout, nullptr, &layout_),
          "vkCreatePipelineLayout");
    for (auto [glsl, pipeline] : {std::pair{writer_glsl, &writer_}, {reader_glsl, &reader_}}) {
        VkShaderModule module = compiler.module(device, CompileStage::compute, glsl, "test");
        if (!module)
            throw std::runtime_error("a test shader did not compile");
        const VkComputePipelineCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
            .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                      .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                      .module = module,
                      .pName = "main"},
            .layout = layout_};
        check(vk.vkCreateComputePipelines(device.handle(), VK_NULL_HANDLE, 1, &info, nullptr,
                                          pipeline),
              "vkCreateComputePipelines");
        // A pipeline does not need its module once it has been created.
        vk.vkDestroyShaderModule(device.handle(), module, nullptr);
    }
}

// Nothing here waits for the GPU, so dispatches that use these pipelines must have finished
// before.
ShaderKit::~ShaderKit() {
    const DeviceCalls& vk = device_.calls();
    vk.vkDestroyPipeline(device_.handle(), writer_, nullptr);
    vk.vkDestroyPipeline(device_.handle(), reader_, nullptr);
    vk.vkDestroyPipelineLayout(device_.handle(), layout_, nullptr);
    vk.vkDestroyDescriptorSetLayout(device_.handle(), set_layout_, nullptr);
}

// The slices are bound at their offsets, which Vulkan requires to be multiples of the device's
// storage buffer alignment; 256 is the least used here.
VulkanMachine::VulkanMachine(Options options)
    : options_(options),
      gpu_(std::make_unique<VulkanCoherenceGpu>(*options.device, *options.allocator,
                                                *options.stream, options.settings)),
      scratch_(Buffer::create(*options.device, *options.allocator, scratch_size,
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)),
      alignment_(
          std::max<VkDeviceSize>(256, options.device->limits().minStorageBufferOffsetAlignment)) {}

// Rounds the size up so that the next slice starts aligned too: with an alignment of 256, 20 bytes
// take 256 and 300 take 512.
VkDeviceSize VulkanMachine::take(VkDeviceSize size) {
    size = (size + alignment_ - 1) / alignment_ * alignment_;
    if (used_ + size > scratch_size) {
        // The order matters: verify() leaves checks alone whose serial is not done, and resetting
        // used_ before both would let new data overwrite results not yet compared or stores the
        // GPU has not yet read.
        options_.stream->wait_all();
        verify();
        used_ = 0;
    }
    const VkDeviceSize offset = used_;
    used_ += size;
    return offset;
}

void VulkanMachine::dispatch(VkPipeline pipeline, VkBuffer target, VkDeviceSize scratch,
                             VkDeviceSize size, const std::uint32_t (&push)[2],
                             std::uint32_t count) {
    const DeviceCalls& vk = options_.device->calls();
    VkCommandBuffer cmd = options_.stream->outside_pass();
    // The target is bound whole and its position travels in the push constants, so a binding's
    // offset need not meet the descriptor alignment.
    const VkDescriptorBufferInfo buffers[2] = {{target, 0, VK_WHOLE_SIZE},
                                               {scratch_.handle(), scratch, size}};
    VkWriteDescriptorSet writes[2];
    for (std::uint32_t i = 0; i < 2; ++i)
        writes[i] = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                     .dstBinding = i,
                     .descriptorCount = 1,
                     .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                     .pBufferInfo = &buffers[i]};
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vk.vkCmdPushDescriptorSetKHR(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, options_.kit->layout(), 0, 2,
                                 writes);
    vk.vkCmdPushConstants(cmd, options_.kit->layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push,
                          push);
    // Rounds up to whole groups: 65 items need 2 groups, and the shaders' test against count idles
    // the other 63 invocations.
    vk.vkCmdDispatch(cmd, (count + group_size - 1) / group_size, 1, 1);
}

// The stores of one call run in a single dispatch without any order among them, so each word
// should appear once. Offset plus shift must be a multiple of 4.
void VulkanMachine::store(const Binding& binding, std::vector<Store> stores) {
    // A descriptor range of zero bytes is not valid, so an empty list records nothing.
    if (stores.empty())
        return;
    // Eight bytes a store, the std430 stride of uvec2: word index first, then value.
    const VkDeviceSize size = stores.size() * 8;
    const VkDeviceSize offset = take(size);
    auto* pairs = reinterpret_cast<std::uint32_t*>(scratch_.mapped() + offset);
    for (std::size_t i = 0; i < stores.size(); ++i) {
        pairs[2 * i] = static_cast<std::uint32_t>(stores[i].first);
        pairs[2 * i + 1] = stores[i].second;
    }
    const auto count = static_cast<std::uint32_t>(stores.size());
    // Bytes become a word index: offset 256 and shift 16 give base 68, so a store to word 5 lands
    // in word 73.
    dispatch(options_.kit->writer(), gpu_->handle(binding.buffer), offset, size,
             {static_cast<std::uint32_t>((binding.offset + binding.shift) / 4), count}, count);
    // As the replay does after a dispatch: its writes are visible to whatever comes next.
    options_.stream->barrier_after_pass();
}

void VulkanMachine::expect_at_run(const Binding& binding, std::vector<std::byte> expected,
                                  std::function<void()> stale) {
    read(gpu_->handle(binding.buffer), binding.offset, std::move(expected), std::move(stale));
}

void VulkanMachine::expect_ring_copy(std::span<const std::byte> bytes,
                                     std::span<const RingPatch> patches,
                                     std::vector<std::byte> expected, std::function<void()> stale) {
    // Whole words, as the reader reads them.
    auto ring = std::make_shared<Buffer>(
        Buffer::create(*options_.device, *options_.allocator, (bytes.size() + 3) / 4 * 4,
                       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    // The CPU writes now, while the patches run on the GPU later, so the patches win where both
    // cover a byte.
    std::memcpy(ring->mapped(), bytes.data(), bytes.size());
    for (const RingPatch& patch : patches)
        gpu_->copy_ahead_into(patch.source, patch.source_offset, ring->handle(), patch.offset,
                              patch.size);
    read(ring->handle(), 0, std::move(expected), std::move(stale));
    // The empty callback matters for its capture: it keeps the buffer alive after this function
    // returns, while recorded commands still use it.
    options_.stream->retire([ring] {});
}

// The source offset is in bytes and may be unaligned: for byte 6 the shader reads word 1 and
// shifts it right by 16. The expected bytes must not be empty, or the slice would have no size.
void VulkanMachine::read(VkBuffer source, VkDeviceSize source_offset,
                         std::vector<std::byte> expected, std::function<void()> stale) {
    const VkDeviceSize size = expected.size() * 4;
    const VkDeviceSize offset = take(size);
    const auto count = static_cast<std::uint32_t>(expected.size());
    dispatch(options_.kit->reader(), source, offset, size,
             {static_cast<std::uint32_t>(source_offset), count}, count);
    // The copied bytes go to the host; later writes of the source wait for this read.
    record_memory_barrier(options_.device->calls(), options_.stream->recording(),
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_HOST_BIT | VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          VK_ACCESS_2_HOST_READ_BIT);
    // What is being recorded now leaves with the next submission, hence the 1: after serial 7 the
    // check waits for 8. Serials do not decrease, so the queue stays sorted by them.
    checks_.push_back(
        {options_.stream->submitted_serial() + 1, offset, std::move(expected), std::move(stale)});
}

// Ignores its argument and does not wait for all work as settle() does; checks still pending stay
// queued.
void VulkanMachine::execute(int) {
    options_.stream->collect_finished();
    verify();
}

void VulkanMachine::settle() {
    options_.stream->wait_all();
    verify();
}

void VulkanMachine::verify() {
    const std::uint64_t done = options_.stream->done_serial();
    // Stopping at the first unfinished serial is enough, as those behind it are no earlier.
    while (!checks_.empty() && checks_.front().serial <= done) {
        const Check& check = checks_.front();
        const auto* copied =
            reinterpret_cast<const std::uint32_t*>(scratch_.mapped() + check.offset);
        for (std::size_t i = 0; i < check.expected.size(); ++i)
            if (copied[i] != static_cast<std::uint32_t>(check.expected[i])) {
                // Called at most once for a check, at its first wrong byte.
                check.stale();
                break;
            }
        // Ends the life of what `check` refers to, so it comes after the comparison. Checks that
        // failed are counted as well.
        checks_.pop_front();
        ++checked_;
    }
}

}  // namespace ks::gfx::vk::test
