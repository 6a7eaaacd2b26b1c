// The stand-in for drawIndirectCount: indirect draws whose count a compute program wrote still run
// on the GPU. The draw path copies the records into the stream ring and queues a request for each;
// a small compute pass recorded ahead of the frame slot's commands zeroes the instance count of
// every record at or beyond the count. Used where the device lacks the count commands, or when
// KS_VK_GPUCOUNT=2 asks for it.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/stages/shader_compiler.h"

namespace ks::gfx::vk {

// How indirect draws whose count or records compute wrote are drawn.
enum class IndirectCountMode : std::uint8_t {
    cpu = 0,       // counts and records read on the CPU
    commands = 1,  // vkCmdDraw(Indexed)IndirectCount
    pass = 2,      // this pass, then vkCmdDraw(Indexed)Indirect
};

struct IndirectCountCounters {
    std::uint64_t passes = 0;
    std::uint64_t records = 0;
    std::uint64_t refused = 0;  // requests the draw path had to draw another way
};

class IndirectCountPass final : public FrameListener {
public:
    static constexpr std::uint32_t requests_per_slot = 8192;

    // `asked` is KS_VK_GPUCOUNT: 0 CPU reads, 1 the count commands where the device has them,
    // 2 always the pass. Makes the pass when it is chosen; prints the choice once.
    IndirectCountPass(const Device& device, Allocator& allocator, CommandStream& stream,
                      StreamRing& ring, const ShaderCompiler& compiler, int asked);
    ~IndirectCountPass() override;

    IndirectCountPass(const IndirectCountPass&) = delete;
    IndirectCountPass& operator=(const IndirectCountPass&) = delete;

    IndirectCountMode mode() const { return mode_; }

    // Record `record` (numbered from 0) has its instance count at byte `instance_offset` of the
    // ring; the count is the 32-bit word at `count_offset` of `count_buffer`. False when the slot's
    // queue is full, holds another count buffer, or would not fit one window of the ring: the
    // caller submits and asks again.
    bool add(VkDeviceSize instance_offset, VkBuffer count_buffer, VkDeviceSize count_offset,
             std::uint32_t record);
    // Whether the slot's queue takes `records` more requests for `count_buffer` whose instance
    // counts lie from `first` to `last` in the ring, so that the draw path submits before it
    // prepares a draw rather than after.
    bool takes(VkBuffer count_buffer, std::uint32_t records, VkDeviceSize first,
               VkDeviceSize last) const;

    void before_submit(int slot, VkCommandBuffer cmd) override;

    const IndirectCountCounters& counters() const { return counters_; }

private:
    struct Queue {
        Buffer requests;  // three words a request: instance word, count word, record number
        std::uint32_t count = 0;
        VkBuffer count_buffer = VK_NULL_HANDLE;
        VkDeviceSize lowest = 0, highest = 0;  // ring bytes the records span
    };

    bool make(const ShaderCompiler& compiler);
    // The bytes of the ring from the aligned base of `lowest` to the word at `highest`.
    VkDeviceSize span(VkDeviceSize lowest, VkDeviceSize highest) const;

    const Device& device_;
    CommandStream& stream_;
    StreamRing& ring_;
    IndirectCountMode mode_ = IndirectCountMode::cpu;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    std::array<Queue, CommandStream::slot_count> queues_;
    IndirectCountCounters counters_;
};

}  // namespace ks::gfx::vk
