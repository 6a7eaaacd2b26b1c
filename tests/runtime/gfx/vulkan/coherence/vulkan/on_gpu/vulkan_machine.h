// The model sequences' GPU on a real device: a dispatch's stores are made by a tiny compute shader,
// and a draw's read by another that copies the bound bytes out, checked once the GPU is done.
// Both bind whole buffers, as the validation layer then sees every byte they may touch.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "tests/runtime/gfx/vulkan/coherence/model_sequence.h"

namespace ks::gfx::vk::test {

// The two pipelines, made once a device.
class ShaderKit {
public:
    ShaderKit(const Device& device, const ShaderCompiler& compiler);
    ~ShaderKit();
    ShaderKit(const ShaderKit&) = delete;
    ShaderKit& operator=(const ShaderKit&) = delete;

    VkPipelineLayout layout() const { return layout_; }
    VkPipeline writer() const { return writer_; }
    VkPipeline reader() const { return reader_; }

private:
    const Device& device_;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline writer_ = VK_NULL_HANDLE;
    VkPipeline reader_ = VK_NULL_HANDLE;
};

class VulkanMachine {
public:
    struct Options {
        const Device* device = nullptr;
        Allocator* allocator = nullptr;
        CommandStream* stream = nullptr;
        const ShaderKit* kit = nullptr;
        CoherenceGpuSettings settings;
    };
    explicit VulkanMachine(Options options);

    CoherenceGpu& gpu() { return *gpu_; }
    VulkanCoherenceGpu& vulkan_gpu() { return *gpu_; }

    void store(const Binding& binding, std::vector<Store> stores);
    void expect_at_run(const Binding& binding, std::vector<std::byte> expected,
                       std::function<void()> stale);
    // As the replay's stream ring: a host-visible copy of the bytes, patched on the upload
    // command buffer through the coherence GPU's own call.
    void expect_ring_copy(std::span<const std::byte> bytes, std::span<const RingPatch> patches,
                          std::vector<std::byte> expected, std::function<void()> stale);
    void execute(int count);
    void settle();
    // Reads checked on the GPU so far.
    std::uint64_t checked() const { return checked_; }

private:
    struct Check {
        std::uint64_t serial;  // done once this is
        VkDeviceSize offset;   // of its bytes in the scratch buffer, one word each
        std::vector<std::byte> expected;
        std::function<void()> stale;
    };

    // Scratch space for one command; when it runs out, the GPU finishes everything first.
    VkDeviceSize take(VkDeviceSize size);
    void read(VkBuffer source, VkDeviceSize offset, std::vector<std::byte> expected,
              std::function<void()> stale);
    void dispatch(VkPipeline pipeline, VkBuffer target, VkDeviceSize scratch,
                  VkDeviceSize scratch_size, const std::uint32_t (&push)[2], std::uint32_t count);
    void verify();

    Options options_;
    std::unique_ptr<VulkanCoherenceGpu> gpu_;
    Buffer scratch_;
    VkDeviceSize used_ = 0;
    VkDeviceSize alignment_ = 256;
    std::deque<Check> checks_;
    std::uint64_t checked_ = 0;
};

using VulkanModelSequence = BasicModelSequence<VulkanMachine>;

}  // namespace ks::gfx::vk::test
