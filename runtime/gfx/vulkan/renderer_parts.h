// What the Vulkan renderer is made of, in the order its start makes the parts: the shutdown
// destroys them in the other order, and the reports read them. Only the renderer's own files
// include this.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "gfx/common/activity_gate.h"
#include "gfx/common/frame_report.h"
#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/coherence/copy_landing.h"
#include "gfx/vulkan/coherence/vulkan/sync_waits.h"
#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/validation.h"
#include "gfx/vulkan/diagnostics/delayed_stall_report.h"
#include "gfx/vulkan/diagnostics/device_fault.h"
#include "gfx/vulkan/diagnostics/fight_frames.h"
#include "gfx/vulkan/diagnostics/present_deadline.h"
#include "gfx/vulkan/diagnostics/watchdog.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/frames/counter_reports.h"
#include "gfx/vulkan/frames/descriptor_pools.h"
#include "gfx/vulkan/frames/pass_times.h"
#include "gfx/vulkan/frames/recorder.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/linear_read_backs.h"
#include "gfx/vulkan/images/null_images.h"
#include "gfx/vulkan/images/pass_index.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/memory/allocator.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/pipelines/cache_folder.h"
#include "gfx/vulkan/pipelines/files/cache_saves.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_cache.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/present/after_present.h"
#include "gfx/vulkan/present/display_pacing.h"
#include "gfx/vulkan/present/first_use.h"
#include "gfx/vulkan/present/flash_detector.h"
#include "gfx/vulkan/present/generated_picture.h"
#include "gfx/vulkan/present/hdr.h"
#include "gfx/vulkan/present/hdr_pass.h"
#include "gfx/vulkan/present/hdr_shot.h"
#include "gfx/vulkan/present/loading_barrier.h"
#include "gfx/vulkan/present/overlay_pass.h"
#include "gfx/vulkan/present/panel_capture.h"
#include "gfx/vulkan/present/periodic_reports.h"
#include "gfx/vulkan/present/preparation_screen.h"
#include "gfx/vulkan/present/present_job.h"
#include "gfx/vulkan/present/presenter.h"
#include "gfx/vulkan/present/screenshots.h"
#include "gfx/vulkan/present/settings_job.h"
#include "gfx/vulkan/present/swapchain.h"
#include "gfx/vulkan/present/textures_ahead.h"
#include "gfx/vulkan/replay/indirect_count_pass.h"
#include "gfx/vulkan/replay/profile_hooks.h"
#include "gfx/vulkan/replay/replay.h"
#include "gfx/vulkan/shader_work.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/upscale/upscaler_control.h"

namespace ks::gfx::vk {

// Wakes the game threads that poll syncs when the GPU has passed more work.
class SyncWaker final : public FrameListener {
public:
    explicit SyncWaker(gfx::Device& device) : device_(device) {}
    void done_serial_grew(std::uint64_t) override { device_.render_thread.nvn_wake_sync_pollers(); }

private:
    gfx::Device& device_;
};

// Bound where a draw or dispatch has no buffer: zeros, then a group of four floats and one of four
// integers, each reading (0, 0, 0, 1).
Buffer make_null_buffer(const Device& device, Allocator& allocator);

// The running counts that a frame's first uses are the differences of.
struct FirstUseCounts {
    std::uint64_t linked = 0, compiled = 0, signatures = 0, textures = 0, texture_bytes = 0;
    double pipeline_ms = 0;
    std::chrono::nanoseconds texture_time{};
};

// What the renderer made and did by the last frame the flash detector saw.
struct FlashWork {
    std::uint64_t uploads = 0, linked = 0, holds = 0, pipelines = 0, modules = 0, images = 0;
};

struct RendererParts {
    std::unique_ptr<Device> device;
    std::optional<SyncWaker> waker;  // listens to the stream, so goes after it
    BatchTimeline timeline;          // so does this
    std::optional<Recorder> recorder;
    std::optional<CommandStream> stream;
    std::optional<Swapchain> swapchain;
    std::optional<DescriptorPools> descriptors;
    std::optional<PassTimes> pass_times;
    std::optional<Allocator> allocator;
    std::optional<StreamRing> ring;
    Buffer null_buffer;
    std::optional<Framebuffers> framebuffers;
    std::optional<Textures> textures;
    std::optional<NullImages> null_images;
    std::optional<PassIndex> pass_index;  // with KS_VK_DUMPTEX
    std::optional<CounterReports> counters;
    std::optional<VulkanCoherenceGpu> coherence_gpu;
    std::optional<Coherence> coherence;
    std::optional<CopyLanding> copy_landing;  // listens to the stream until the coherence goes
    std::optional<SyncWaits> syncs;
    std::optional<LinearReadBacks> read_backs;
    std::optional<CacheFolder> cache_folder;
    std::unique_ptr<ShaderCompiler> compiler;
    std::optional<PipelineCache> pipeline_cache;
    std::optional<PipelineCacheSaves> cache_saves;  // writes what pipeline_cache reads out
    std::optional<IndirectCountPass> indirect_counts;
    std::optional<StageTable> stages;
    std::optional<VertexLayoutTable> vertex_layouts;
    std::optional<PipelineTable> pipelines;
    std::optional<ShaderWork> shader_work;
    std::optional<PreparationScreen> screen;
    std::optional<UpscalerControl> upscaler;
    std::unique_ptr<Replayer> replay;
    NotingOverlaySource overlay_source;
    std::optional<OverlayPass> overlays;
    std::optional<PanelCapture> panel_capture;
    std::optional<SettingsJob> settings_job;
    std::optional<Screenshots> screenshots;
    std::optional<LoadingBarrier> barrier;
    std::optional<TexturesAhead> textures_ahead;
    std::optional<FlashDetector> flash;
    std::optional<HdrOutput> hdr;
    std::optional<HdrPass> hdr_pass;
    std::optional<HdrShot> hdr_shot;
    std::optional<GeneratedPicture> generated;
    PresentProgress progress;
    CheckpointRing checkpoints;  // the draw code's markers, with KS_VK_CHECKPOINTS
    std::optional<StallReporter> stall_reporter;
    std::optional<Watchdog> watchdog;
    std::optional<DelayedStallReport> stacks_at;
    std::optional<PresentDeadline> deadline;
    std::unique_ptr<Presenter> presenter;

    const Replay& replayed() const { return static_cast<const Replay&>(*replay); }
    Replay& replayed() { return static_cast<Replay&>(*replay); }
    const PresentJob& present_job() const { return static_cast<const PresentJob&>(*presenter); }
    PresentJob& present_job() { return static_cast<PresentJob&>(*presenter); }
};

// What the renderer counts itself, beside its parts' counters.
struct RendererTallies {
    std::uint32_t layouts_read = 0;  // vertex layouts read from earlier runs
    bool pipeline_skip = false;
    std::uint64_t thin_bar_frames = 0;  // frames shown with the preparation's thin bar
    std::chrono::nanoseconds batch_replay_time{}, present_time{};
    std::uint64_t deadline_arms = 0;  // kept past the deadline's end for the exit line
};

}  // namespace ks::gfx::vk
