// The object motion vectors, end to end: at each draw the choice (`ObjectMotion`) and, for a
// chosen one, its pipeline (`MotionPipelines`, made by the `MotionCompiler` thread) and its record
// (`MotionRecords`); in the upscaler's run, after the camera pass, the pass that draws the records
// again into the motion-vector image where their depth equals the pre-pass's.
//
// Render thread only, but for the compile thread behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/pipelines/render_pass_key.h"
#include "gfx/vulkan/replay/draw_watch.h"
#include "gfx/vulkan/upscale/motion_compiler.h"
#include "gfx/vulkan/upscale/motion_pipelines.h"
#include "gfx/vulkan/upscale/motion_records.h"
#include "gfx/vulkan/upscale/object_motion.h"

namespace ks::gfx::vk {

struct MotionPassSettings {
    MotionSettings motion;        // KS_FSR_MV, KS_FSR_MV_ALL
    bool log = false;             // KS_FSR_MVLOG
    std::int32_t loop_limit = 0;  // KS_VK_LOOPDEBUG
    // Tests: the draw that queues a pipeline waits until it is made, so that frames can be
    // counted without a clock.
    bool pipelines_waited = false;
    static constexpr std::int64_t log_every = 300;

    static MotionPassSettings from_environment();
};

struct MotionPassParts {
    const Device& device;
    const ShaderCompiler& compiler;
    StreamRing& ring;
    const Buffer& null_buffer;
    VkPipelineCache cache = VK_NULL_HANDLE;
    DynamicFeatures features;
    std::span<const MotionPair> pairs;  // game_mv_pairs
    // Where the renderer draws with render-pass objects: the pass of a key, and the framebuffers
    // of its attachments. Both none with dynamic rendering.
    std::function<VkRenderPass(const RenderPassKey&)> render_pass;
    Framebuffers* framebuffers = nullptr;
};

// The draw's depth target as the choice sees it; `texture` is its identity only.
struct MotionDepth {
    const void* texture = nullptr;
    bool live = false;
    VkExtent2D size{};
    VkExtent2D game_size{};  // the texture's own, which the image may be scaled from
    VkFormat format = VK_FORMAT_UNDEFINED;
};

struct MotionPassCounts {
    int velocity_draws = 0;  // in the frame
    // KS_FSR_MVLOG, of the frame's draws into a wide depth target without colour targets: those
    // with a vertex stream from a compute buffer, and those whose vertex stage reads storage.
    int compute_streams = 0;
    int storage_stages = 0;
    std::int64_t passes = 0, drawn = 0;  // in all
    std::int64_t no_room = 0;            // records left out: the ring had no room for their copies
};

class MotionPass {
public:
    MotionPass(MotionPassParts parts, MotionPassSettings settings);
    ~MotionPass();

    MotionPass(const MotionPass&) = delete;
    MotionPass& operator=(const MotionPass&) = delete;

    // Object motion vectors can be drawn at all (the switch, the device; decided once).
    bool possible() const { return settings_.motion.on; }

    // What `prepared` may put into the stream ring for a draw of this state: its copies of last
    // frame's object and camera blocks, which are as long as this frame's.
    std::uint64_t ring_bytes(const DrawState& state) const;
    // True when the draw's record waits for its parameters: it draws from the draw's vertex
    // buffers later. The ring never starts again here, under the draw's bindings: a record whose
    // copies find no room in it is not made (counted).
    bool prepared(const PreparedDraw& draw, std::int64_t game_frame, bool upscaler_on,
                  const MotionDepth& depth);
    // True when the record counts: it draws from the draw's index buffer later.
    bool recorded(const RecordedDraw& draw);

    // Draws the frame's records into `motion` with `depth` (the scene depth texture's image,
    // `depth_texture`) as the depth attachment; the number drawn. The depth image goes back to
    // the shader-read layout.
    int draw(VkCommandBuffer cmd, Image& motion, Image& depth, const void* depth_texture,
             std::int64_t game_frame);

    // At the present of `game_frame`: the KS_FSR_MVLOG line of every 300th frame, and the frame's
    // counts are emptied.
    std::optional<std::string> presented(std::int64_t game_frame);

    const MotionPassCounts& counts() const { return counts_; }
    const MotionCompilerCounts* compiler_counts() const {
        return compiler_ ? &compiler_->counts() : nullptr;
    }
    int refused_stages() const { return refused_stages_; }
    // Tests: until the queued pipelines are made.
    void wait_for_pipelines() {
        if (compiler_)
            compiler_->wait_idle();
    }

private:
    bool pipeline_ready(const PreparedDraw& draw, VkFormat depth, MotionRequest& request);
    void start_compiler();
    // The render pass of the motion-vector image and a depth format; none with dynamic rendering.
    VkRenderPass render_pass(VkFormat depth) const;

    MotionPassParts parts_;
    MotionPassSettings settings_;
    ObjectMotion choice_;
    MotionPipelines pipelines_;
    MotionRecords records_;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    std::unique_ptr<MotionCompiler> compiler_;
    // The previous camera block in the ring: once a frame, again after the ring restarted.
    std::int64_t camera_frame_ = -1;
    std::uint64_t camera_generation_ = 0;
    RingCopy camera_copy_;
    int refused_stages_ = 0;
    MotionPassCounts counts_;
};

}  // namespace ks::gfx::vk
