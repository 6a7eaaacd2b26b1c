// The coherence object's GPU on Vulkan: compute and staging buffers from the allocator, copies and
// barriers in the command stream's recording command buffer, submissions and waits by its serials.
// The barriers are exact: each orders just the accesses its name says, so the validation layer's
// synchronization checks see every ordering the coherence object relies on.
//
// Render thread only, except `done_serial`.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/vulkan/coherence/coherence_gpu.h"
#include "gfx/vulkan/coherence/vulkan/compute_memory.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/allocator.h"

namespace ks::gfx::vk {

struct CoherenceGpuSettings {
    std::optional<std::int64_t> memory;  // KS_VK_CBMEM; unset: the device decides
    // False uses compute buffers as if the CPU could not reach them, whatever their memory: every
    // fill and landing goes through staging copies. For tests on a GPU whose memory is all mapped.
    bool reach_compute_buffers = true;

    static CoherenceGpuSettings from_environment();
};

struct CoherenceGpuCounters {
    std::uint64_t compute_buffers = 0, staging_buffers = 0;  // made so far
    std::uint64_t copies = 0, copied_bytes = 0;
    std::uint64_t barriers = 0;
    std::uint64_t host_barriers = 0;  // at submissions, for compute buffers the CPU reads
};

class VulkanCoherenceGpu final : public CoherenceGpu, private FrameListener {
public:
    // The stream and the allocator must outlive it; buffers still held when it goes are retired
    // through the stream.
    VulkanCoherenceGpu(const Device& device, Allocator& allocator, CommandStream& stream,
                       CoherenceGpuSettings settings);
    ~VulkanCoherenceGpu() override;

    VulkanCoherenceGpu(const VulkanCoherenceGpu&) = delete;
    VulkanCoherenceGpu& operator=(const VulkanCoherenceGpu&) = delete;

    GpuBuffer create_compute_buffer(std::uint64_t size) override;
    GpuBuffer create_staging_buffer(std::uint64_t size) override;
    void destroy_buffer(GpuBuffer buffer) override;
    std::byte* mapped(GpuBuffer buffer) override;
    bool cheap_to_read(GpuBuffer buffer) override;

    void copy(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
              std::uint64_t destination_offset, std::uint64_t size) override;
    void barrier(GpuBarrier kind) override;
    void copy_ahead(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
                    std::uint64_t destination_offset, std::uint64_t size) override;

    std::uint64_t submit() override;
    std::uint64_t submitted_serial() const override;
    std::uint64_t done_serial() const override;
    void wait(std::uint64_t serial) override;
    void collect_finished() override;

    // As `copy_ahead`, into a buffer of the renderer's own (a ring copy that a pending copy
    // patches), with its `copies_ahead` barrier.
    void copy_ahead_into(GpuBuffer source, std::uint64_t source_offset, VkBuffer destination,
                         std::uint64_t destination_offset, std::uint64_t size);

    // The Vulkan buffer behind a number, for binding it.
    VkBuffer handle(GpuBuffer buffer) const;
    // Decided at the first compute buffer; host memory until then.
    ComputeMemory memory() const { return memory_.value_or(ComputeMemory::host); }
    const CoherenceGpuCounters& counters() const { return counters_; }

private:
    void copies_ahead_done();

    struct Entry {
        VkBuffer buffer = VK_NULL_HANDLE;
        Allocation allocation;
        bool compute = false;
        bool cheap = false;
    };

    GpuBuffer create(std::uint64_t size, bool compute);
    Entry& entry(GpuBuffer buffer);
    const Entry& entry(GpuBuffer buffer) const;
    void retire(Entry& entry);
    void memory_barrier(VkPipelineStageFlags2 from, VkAccessFlags2 from_access,
                        VkPipelineStageFlags2 to, VkAccessFlags2 to_access);
    void before_submit(int slot, VkCommandBuffer cmd) override;

    const Device& device_;
    const DeviceCalls& vk_;
    Allocator& allocator_;
    CommandStream& stream_;
    const CoherenceGpuSettings settings_;
    std::optional<ComputeMemory> memory_;
    bool any_cached_type_ = false;
    std::vector<Entry> entries_;  // by number - 1; a free entry has no buffer
    std::vector<GpuBuffer> free_numbers_;
    int mapped_compute_buffers_ = 0;
    CoherenceGpuCounters counters_;
};

}  // namespace ks::gfx::vk
