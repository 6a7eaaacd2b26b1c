// The thread that makes the object motion vectors' pipelines off the render thread: a job holds a
// copy of a vertex stage's code and constants; the stage is translated again so that it also
// computes the previous frame's clip position from the previous copies of the camera and object
// constants, and drawn with a small fragment stage that writes the difference. A stage that cannot
// be translated so, or whose pipeline the driver refuses, leaves its entry failed for good.
//
// The queue is guarded by one lock and one condition variable; entries become ready through
// `MotionPipelines::finish`, which stores their state last.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/stage.h"
#include "gfx/vulkan/upscale/motion_pipelines.h"

namespace ks::gfx::vk {

// The previous copies of constant buffers 3 (the camera) and 14 (the object) are bound from 40 on.
inline constexpr std::uint32_t motion_previous_buffers = (1u << 3) | (1u << 14);
inline constexpr std::uint32_t motion_previous_base = 40;
inline constexpr std::uint32_t motion_fragment_push_offset = 16;

struct MotionJob {
    MotionPipelineEntry* entry = nullptr;
    nvn_shader_stage stage = nvn_shader_stage::vertex;
    std::uint32_t program = 0;  // for messages
    DrawKey key;                // the key words the draw's own stage was made with
    VkFormat depth = VK_FORMAT_UNDEFINED;
    VkRenderPass render_pass = VK_NULL_HANDLE;  // subpass 0 of it; none for dynamic rendering
    std::vector<std::uint8_t> code, constants;
};

struct MotionCompilerParts {
    const Device& device;
    const ShaderCompiler& compiler;
    VkPipelineCache cache = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    bool negative_one_to_one = false;  // the depth mode is dynamic state
    bool depth_clamp = false;          // depth clamp is dynamic state
    std::int32_t loop_limit = 0;       // KS_VK_LOOPDEBUG; below 1 means 4096
};

struct MotionCompilerCounts {
    std::atomic<int> made{0}, failed{0};
    std::atomic<std::int64_t> microseconds{0};
};

class MotionCompiler {
public:
    explicit MotionCompiler(MotionCompilerParts parts);
    ~MotionCompiler();

    MotionCompiler(const MotionCompiler&) = delete;
    MotionCompiler& operator=(const MotionCompiler&) = delete;

    void queue(MotionJob job);
    // Waits until every queued job is done (for tests and the exit).
    void wait_idle();

    const MotionCompilerCounts& counts() const { return counts_; }

    // The text of the fragment stage that reads the previous position at `location`.
    static std::string fragment_text(std::uint32_t location);

private:
    void run();
    // The pipeline and the previous-buffer mask, or a null pipeline.
    std::pair<VkPipeline, std::uint32_t> make(const MotionJob& job);
    VkShaderModule fragment(std::uint32_t location);

    MotionCompilerParts parts_;
    std::array<VkShaderModule, 32> fragments_{};  // the compile thread's alone
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<MotionJob> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    MotionCompilerCounts counts_;
    std::thread thread_;
};

}  // namespace ks::gfx::vk
