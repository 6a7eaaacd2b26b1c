#include "gfx/vulkan/renderer.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "base/env.h"
#include "core/exit.h"
#include "core/trace.h"
#include "gfx/common/device.h"
#include "gfx/common/limited_log.h"
#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/diagnostics/self_test.h"
#include "gfx/vulkan/frames/counter_reports.h"
#include "gfx/vulkan/frames/descriptor_pools.h"
#include "gfx/vulkan/frames/pass_times.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/linear_read_backs.h"
#include "gfx/vulkan/images/null_images.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/memory/allocator.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_cache.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/pipelines/pipelines_ahead.h"
#include "gfx/vulkan/present/present_job.h"
#include "gfx/vulkan/present/presenter.h"
#include "gfx/vulkan/present/swapchain.h"
#include "gfx/vulkan/present/window_surface.h"
#include "gfx/vulkan/replay/indirect_count_pass.h"
#include "gfx/vulkan/replay/replay.h"
#include "gfx/vulkan/stages/program_handover.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/shader_workers.h"
#include "gfx/vulkan/stages/stage_table.h"

namespace ks::gfx::vk {
namespace {

// Sync results, as the front end files them.
constexpr WaitResult already_signalled = WaitResult::already_signalled;
constexpr WaitResult condition_satisfied = WaitResult::condition_satisfied;
constexpr WaitResult timed_out = WaitResult::timeout_expired;
constexpr WaitResult wait_failed = WaitResult::failed;

// Wakes the game threads that poll syncs when the GPU has passed more work.
class SyncWaker final : public FrameListener {
public:
    explicit SyncWaker(gfx::Device& device) : device_(device) {}
    void done_serial_grew(std::uint64_t) override { device_.render_thread.nvn_wake_sync_pollers(); }

private:
    gfx::Device& device_;
};

std::string coherence_report(const CoherenceCounters& c) {
    return fmt::format(
        "nvn_vk: compute buffers: {} filled from guest memory ({} bytes), {} taken again from "
        "kept buffers, {} kept buffers read by draws, {} landed ({} bytes, {} through a GPU copy), "
        "{} evicted, {} taken without a snapshot to compare with, {} small copies out of them "
        "made on the GPU\n",
        c.fills, c.fill_bytes, c.taken_from_kept, c.read_from_kept, c.landings, c.landed_bytes,
        c.gpu_copy_landings, c.evicted, c.unwatched_takes, c.pending_copies);
}

class VulkanRenderer final : public Renderer {
public:
    VulkanRenderer(std::unique_ptr<SurfaceSource> surface, RendererSettings settings)
        : surface_(std::move(surface)), settings_(std::move(settings)) {}

    std::string_view name() const override { return "vk"; }
    std::string_view title() const override { return "Vulkan"; }
    RendererCapabilities capabilities() const override {
        return {.sync_poll = true, .shuts_down = true};
    }

    Result<> start(gfx::Device& front) override {
        front_ = &front;
        device_ = Device::create(settings_.device, *surface_, validation_);
        stream_.emplace(*device_, settings_.frames);
        if (settings_.second_recorder) {
            recorder_.emplace(vulkan_executor(device_->calls()));
            stream_->set_recorder(&*recorder_);
            core::console_write(
                "nvn_vk_rec: KS_VK_REC=1 (test): the per-draw Vulkan commands are "
                "recorded by a second thread\n");
        }
        swapchain_.emplace(*device_, settings_.present);
        waker_.emplace(front);
        stream_->add_listener(*waker_);
        if (surface_->client_size().has_area())
            swapchain_->create();
        core::console_write(swapchain_->description());
        start_drawing();
        replay_ = std::make_unique<Replay>(
            ReplayParts{
                .device = *device_,
                .stream = *stream_,
                .textures = *textures_,
                .framebuffers = *framebuffers_,
                .read_backs = *read_backs_,
                .coherence = *coherence_,
                .counter_reports = *counters_,
                .descriptors = front_->descriptors,
                .list =
                    [this](CommandHandle handle) {
                        return front_->command_lists.for_replay(handle);
                    },
                .fence = [this](nvn_sync& sync, std::uint32_t flags) { fence_sync(sync, flags); },
                .wake_sync_pollers = [this] { front_->render_thread.nvn_wake_sync_pollers(); },
                .drawing =
                    DrawingParts{
                        .pipelines = *pipelines_,
                        .ring = *ring_,
                        .null_images = *null_images_,
                        .pools = *descriptors_,
                        .allocator = *allocator_,
                        .null_buffer = null_buffer_,
                        .compute_buffer =
                            [this](GpuBuffer buffer) { return coherence_gpu_->handle(buffer); },
                        .modes =
                            [this] {
                                return ClipModes{.upper_left = front_->modes.window_origin != 0,
                                                 .zero_to_one = front_->modes.depth != 0};
                            },
                        .hooks = hooks_,
                        .vertex_layouts =
                            device_->caps().vertex_input_dynamic ? nullptr : &*vertex_layouts_},
                .indirect_counts = &*indirect_counts_},
            replay_settings());
        presenter_ = std::make_unique<PresentJob>(
            *device_, *swapchain_, *stream_, *textures_, pacing_,
            [this] { stream_->note_frame(front_->nvn_frame_end(replay_->take_frame_counts())); },
            settings_.present_job);
        ready_ = true;
        core::stdout_buffer_flush();
        if (settings_.self_test > 0)
            run_self_test();
        return {};
    }

    void shutdown() override {
        if (!ready_)
            return;
        ready_ = false;
        if (const VkResult r = device_->calls().vkDeviceWaitIdle(device_->handle());
            r != VK_SUCCESS)
            report_call_failure("vkDeviceWaitIdle", r);
        stream_->wait_all();
        write_gpu_times();
        shut_down_ = true;
        // Every sync reads as signalled from now on.
        front_->render_thread.nvn_wake_sync_pollers();
        const std::uint64_t presented = swapchain_->counters().presented;
        presenter_.reset();
        core::console_write(replay_->report());
        core::console_write(coherence_report(coherence_->counters()));
        replay_.reset();
        indirect_counts_.reset();
        report_pipelines_made_ahead();
        scheduler_->close();  // the handover stays for the game's threads; its jobs are dropped
        ahead_.reset();
        pipelines_.reset();
        vertex_layouts_.reset();
        stages_.reset();
        pipeline_cache_.reset();
        compiler_.reset();
        if (default_sampler_)
            device_->calls().vkDestroySampler(device_->handle(), default_sampler_, nullptr);
        core::console_write(textures_->report());
        // Images before the framebuffers made with them, buffers before their memory.
        coherence_->finish();
        coherence_.reset();
        coherence_gpu_.reset();
        null_images_.reset();
        textures_.reset();
        read_backs_.reset();
        counters_.reset();
        stream_->wait_all();  // what the command stream still held for the GPU goes too
        framebuffers_.reset();
        null_buffer_.reset();
        ring_.reset();
        pass_times_.reset();
        descriptors_.reset();
        swapchain_.reset();
        stream_.reset();
        recorder_.reset();
        allocator_.reset();
        device_.reset();
        core::console_write(validation_summary());
        core::buffered_printf(
            "nvn_vk: shutdown clean: swapchain, sync objects, command pool, device, surface and "
            "instance destroyed (%lld frames presented, %lld Vulkan call failures, %lld "
            "validation messages%s)\n",
            static_cast<long long>(presented),
            static_cast<long long>(failure_counts().call_failures),
            static_cast<long long>(validation_.count()),
            settings_.device.validate ? "" : ": layer not active");
        core::stdout_buffer_flush();
    }

    void submit_commands(std::span<const CommandHandle> handles) override {
        if (!ready_)
            return;
        report_pipelines_made_ahead();
        coherence_->begin_batch();
        textures_->begin_batch();
        replay_->begin_batch();
        for (const CommandHandle handle : handles) {
            const std::optional<CommandList> list = front_->command_lists.for_replay(handle);
            if (!list) {
                ++unknown_handles_;
                if (unknown_handles_ <= 10 || std::has_single_bit(unknown_handles_))
                    core::buffered_printf(
                        "nvn_vk: command handle %llx is unknown or expired (%u so far; depth %d)\n",
                        static_cast<unsigned long long>(handle), unknown_handles_, 0);
                continue;
            }
            for (const nvn_cmd_record& record : *list)
                replay_->replay(record, 0);
        }
        replay_->end_batch();
        coherence_->end_batch();
    }

    void present_texture(const PresentRequest& request) override {
        if (ready_)
            presenter_->present(request);
    }

    void fence_sync(nvn_sync& sync, std::uint32_t) override {
        if (!ready_ || sync.finalized)
            return;
        sync.fence = stream_->submit() + 1;
        sync.count_fence_done();
        front_->render_thread.nvn_wake_sync_pollers();
    }

    WaitResult sync_wait(const SyncWaitRequest& request) override {
        const std::uint64_t serial = request.sync.fence;
        if (serial == 0 || !ready_)
            return wait_failed;
        coherence_->land_ready_copies();
        if (serial - 1 <= stream_->done_serial())
            return already_signalled;
        if (!stream_->is_pending(serial - 1))
            return already_signalled;
        if (!stream_->wait_serial(serial - 1, std::chrono::nanoseconds(std::min<std::uint64_t>(
                                                  request.timeout_ns, INT64_MAX))))
            return timed_out;
        coherence_->poll();
        replay_->poll();
        return condition_satisfied;
    }

    bool queue_wait_sync(nvn_sync& sync) override {
        if (sync.fence == 0)
            return false;
        sync_wait({sync, UINT64_MAX});
        return true;
    }

    void sync_finalize(nvn_sync& sync) override { sync.fence = 0; }

    void flush() override {
        if (ready_)
            stream_->submit();
    }

    void finish() override {
        if (!ready_)
            return;
        // Only what the CPU could read back is worth the wait.
        const Coherence::Census census = coherence_->census();
        if (settings_.finish_waits || counters_->waiting() || read_backs_->waiting() ||
            census.live || census.submitted || census.kept || census.pending_copies) {
            stream_->submit();
            coherence_->finish();
            stream_->wait_all();
        } else {
            stream_->submit();
        }
    }

    void write_texels(const TexelTransfer& transfer) override {
        if (ready_ && !transfer.target.texture->finalized) {
            textures_->begin_batch();  // the game may have written its memory since the last batch
            textures_->write_texels(transfer);
        }
    }

    void read_texels(const TexelTransfer& transfer) override {
        if (!ready_ || transfer.target.texture->finalized)
            return;
        coherence_->sync();
        textures_->begin_batch();
        textures_->read_texels(transfer);
    }

    void apply_finalizes() override {
        front_->records.nvn_deferred_finalize_each(
            [this](nvn_texture& texture) {
                if (replay_)
                    replay_->texture_finalized(texture);
                if (textures_)
                    textures_->finalize(texture);
            },
            {});
    }

    void before_job() override {
        if (ready_) {
            stream_->collect_finished();
            coherence_->poll();
            replay_->poll();
        }
        apply_finalizes();
    }

    SampleGrid sample_locations() override {
        missing("nvnMultisampleStateGetSampleLocationsGrid");
        return {};
    }

    void pool_created(BufferRange memory) override {
        if (handover_)
            handover_->pool_created(memory);
    }
    void program_set(nvn_program& program) override {
        if (handover_)
            handover_->program_set(program);
    }

    // Whether the GPU has passed the sync; game threads ask without a job.
    bool sync_poll(const nvn_sync& sync) override {
        const std::uint64_t serial = sync.fence;
        if (serial == 0)
            return false;
        if (shut_down_)
            return true;
        if (!coherence_ || !coherence_->sync_poll(serial))
            return false;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return stream_->done_serial() >= serial - 1;
    }

    std::string report() const override {
        const SwapchainCounters* counts = swapchain_ ? &swapchain_->counters() : nullptr;
        return fmt::format(
            "nvn_vk: {} frames presented, {} not presented (no surface area or a failed call), "
            "swapchain made again {} times, {} Vulkan call failures, {} validation messages ({}), "
            "{} calls of operations that are not implemented\n",
            counts ? counts->presented.load() : 0, counts ? counts->not_presented.load() : 0,
            counts ? counts->remade.load() : 0, failure_counts().call_failures, validation_.count(),
            settings_.device.validate ? "layer on" : "layer off", failure_counts().missing);
    }

    std::chrono::milliseconds hold_time() const override {
        return handover_ ? handover_->hold_time() : std::chrono::milliseconds{};
    }

private:
    std::string validation_summary() const {
        auto entries = validation_.summary();
        if (entries.empty())
            return {};
        std::ranges::sort(entries, [](const auto& a, const auto& b) {
            return a.count > b.count || (a.count == b.count && a.id < b.id);
        });
        std::string text = fmt::format("vk-validation summary: {} message ids, {} messages\n",
                                       entries.size(), validation_.count());
        for (const auto& entry : entries)
            text += fmt::format("vk-validation summary: {:8} {} {}\n", entry.count,
                                entry.error ? "error  " : "warning", entry.id);
        return text;
    }

    // The second half of the start: what every frame needs, and the caches of earlier runs.
    void start_drawing() {
        core::buffered_printf(
            "nvn_vk: descriptors: buffers (set 0) %s, textures (set 1) one set per distinct "
            "binding list per command buffer\n",
            device_->caps().push_descriptors ? "pushed (VK_KHR_push_descriptor)"
                                             : "one allocated set per draw");
        descriptors_.emplace(*device_, *stream_);
        pass_times_.emplace(*device_, *stream_, settings_.frames.pass_time);
        allocator_.emplace(*device_, settings_.memory);
        ring_.emplace(*device_, *allocator_, *stream_);
        null_buffer_ = make_null_buffer();
        framebuffers_.emplace(*device_);
        textures_.emplace(*device_, *allocator_, *stream_, *ring_, *framebuffers_,
                          settings_.textures);
        null_images_.emplace(*device_, *allocator_, *stream_);
        auto written = [this](std::uint64_t address, std::uint64_t size) {
            replay_->guest_written(address, size);
        };
        counters_.emplace(*device_, *stream_, written);
        read_backs_.emplace(*device_, *allocator_, *stream_, written);
        coherence_gpu_.emplace(*device_, *allocator_, *stream_, settings_.coherence_gpu);
        coherence_.emplace(*coherence_gpu_, settings_.coherence);
        coherence_->on_guest_written(
            [this](GuestRange range) { replay_->guest_written(range.address, range.size); });
        ring_->on_restart([this] { coherence_->restart(); });
        default_sampler_ = make_default_sampler();
        stream_->wait_all();
        cache_folder_ = CacheFolder::open(settings_.cache);
        auto compiler = ShaderCompiler::load();
        if (!compiler)
            fatal("libks_glslang.so cannot be loaded (the build puts it beside the program): " +
                  compiler.error());
        compiler_ = *std::move(compiler);
        pipeline_cache_.emplace(*device_, *cache_folder_);
        stages_.emplace(*device_, *compiler_,
                        StageKeySettings::from_environment(device_->facts().subgroup_stages),
                        StageTableSettings::from_environment(cache_folder_->root, false));
        vertex_layouts_.emplace(cache_folder_->root / "vlayouts.bin");
        const bool dynamic_input = device_->caps().vertex_input_dynamic;
        const std::uint32_t layouts = dynamic_input ? 0 : vertex_layouts_->load().layouts;
        pipelines_.emplace(*device_, *stages_, pipeline_cache_->handle(),
                           PipelineFeatures::of(*device_),
                           PipelineSettings::from_environment(cache_folder_->root / "pipes.bin"),
                           &*vertex_layouts_);
        start_workers(dynamic_input, layouts);
        indirect_counts_.emplace(*device_, *allocator_, *stream_, *ring_, *compiler_,
                                 settings_.indirect_count);
        core::buffered_printf(
            "nvn_vk: drawing part ready: %d command buffers in flight, stream ring %llu MB, %u "
            "memory types; debug checks %s\n",
            CommandStream::slot_count, 256ull, device_->memory_properties().memoryTypeCount,
            device_->debug_checks() ? "on" : "off (KS_VK_DEBUG=1)");
    }

    // The shader workers, first making the pipelines that earlier runs listed, then the programs
    // the game hands over.
    void start_workers(bool dynamic_input, std::uint32_t layouts) {
        const auto known = [dynamic_input, layouts](std::uint32_t layout) {
            return dynamic_input ? layout == 0 : layout != 0 && layout <= layouts;
        };
        scheduler_.emplace(
            SchedulerSettings::from_environment(std::thread::hardware_concurrency()));
        ahead_.emplace(*stages_, *pipelines_, read_pipes(cache_folder_->root / "pipes.bin", known),
                       scheduler_->workers());
        scheduler_->start([this] { ahead_->work(); });
        const HandoverSettings handover = HandoverSettings::from_environment();
        handover_ = std::make_unique<ShaderWorkers>(
            *stages_, *scheduler_, handover, &wait_records_,
            [this](const Stage& stage) { pipelines_->compute_pipeline(stage); });
        core::console_write(workers_start_line(
            ahead_->counts().listed, scheduler_->workers(), handover.handover,
            device_->caps().dynamic_state3 ? KeyPrediction::off : KeyPrediction::blend_in_key));
    }

    ReplaySettings replay_settings() const {
        ReplaySettings settings = settings_.replay;
        settings.samplers = settings_.samplers;
        return settings;
    }

    void report_pipelines_made_ahead() {
        if (ahead_)
            if (const std::optional<std::string> line = ahead_->report_once())
                core::console_write(*line);
    }

    // Bound where a draw or dispatch has no buffer: zeros, then a group of four floats and one of
    // four integers, each reading (0, 0, 0, 1).
    Buffer make_null_buffer() {
        constexpr VkDeviceSize zeros = 65536;  // what a binding of the null buffer covers
        constexpr VkDeviceSize float_group = zeros, integer_group = zeros + 16;
        constexpr VkDeviceSize size = integer_group + 48;
        constexpr VkDeviceSize w = 12;  // the fourth component of a group
        Buffer buffer =
            Buffer::create(*device_, *allocator_, size,
                           VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
        std::memset(buffer.mapped(), 0, size);
        const float one = 1.0f;
        const std::uint32_t integer_one = 1;
        std::memcpy(buffer.mapped() + float_group + w, &one, sizeof one);
        std::memcpy(buffer.mapped() + integer_group + w, &integer_one, sizeof integer_one);
        return buffer;
    }

    VkSampler make_default_sampler() {
        const VkSamplerCreateInfo info{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                                       .magFilter = VK_FILTER_NEAREST,
                                       .minFilter = VK_FILTER_NEAREST,
                                       .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                       .addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                       .addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                       .addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                       .minLod = 0,
                                       .maxLod = 1000};
        VkSampler sampler = VK_NULL_HANDLE;
        check(device_->calls().vkCreateSampler(device_->handle(), &info, nullptr, &sampler),
              "vkCreateSampler(V.device, &ci, NULL, &g_smp_default)");
        return sampler;
    }

    // KS_GPUTIMES: each frame's GPU milliseconds, with KS_VK_GPUTIME.
    void write_gpu_times() const {
        const std::vector<float>& times = stream_->frame_gpu_ms();
        if (!settings_.gpu_times_file || times.empty())
            return;
        std::string text;
        for (std::size_t frame = 0; frame < times.size(); ++frame)
            if (times[frame] > 0)
                text += fmt::format("{} {:.3f}\n", frame, times[frame]);
        (void)write_file(*settings_.gpu_times_file, bytes_of(text));
    }

    void run_self_test() {
        const SelfTestResult result = run_clear_self_test(
            settings_.self_test, front_->host,
            [this](const float(&colour)[4]) { swapchain_->present_clear(colour); });
        const SwapchainCounters& counts = swapchain_->counters();
        core::console_write(self_test_line(result, counts.not_presented,
                                           failure_counts().call_failures, counts.remade));
        const bool failed = counts.not_presented != 0 || failure_counts().call_failures != 0;
        shutdown();
        core::stdout_buffer_flush();
        core::exit_without_reports(failed ? 1 : 0);
    }

    std::unique_ptr<SurfaceSource> surface_;
    const RendererSettings settings_;
    ValidationLog validation_;
    gfx::Device* front_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> shut_down_ = false;
    unsigned unknown_handles_ = 0;

    // Made by start, in this order; destroyed by shutdown in the other.
    std::unique_ptr<Device> device_;
    std::optional<SyncWaker> waker_;  // listens to the stream, so goes after it
    std::optional<Recorder> recorder_;
    std::optional<CommandStream> stream_;
    std::optional<Swapchain> swapchain_;
    std::optional<DescriptorPools> descriptors_;
    std::optional<PassTimes> pass_times_;
    std::optional<Allocator> allocator_;
    std::optional<StreamRing> ring_;
    Buffer null_buffer_;
    std::optional<Framebuffers> framebuffers_;
    std::optional<Textures> textures_;
    std::optional<NullImages> null_images_;
    std::optional<CounterReports> counters_;
    std::optional<VulkanCoherenceGpu> coherence_gpu_;
    std::optional<Coherence> coherence_;
    std::optional<LinearReadBacks> read_backs_;
    VkSampler default_sampler_ = VK_NULL_HANDLE;
    std::optional<CacheFolder> cache_folder_;
    std::unique_ptr<ShaderCompiler> compiler_;
    std::optional<PipelineCache> pipeline_cache_;
    std::optional<IndirectCountPass> indirect_counts_;
    std::optional<StageTable> stages_;
    std::optional<VertexLayoutTable> vertex_layouts_;
    std::optional<PipelineTable> pipelines_;
    WaitRecords wait_records_;
    std::optional<Scheduler> scheduler_;
    std::optional<PipelinesAhead> ahead_;
    GameHooks hooks_;  // the game's rules change no draw yet
    std::unique_ptr<Replayer> replay_;
    FramePacing pacing_;  // no plans yet: every picture goes out at once
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<ProgramHandover> handover_;
};

}  // namespace

RendererSettings RendererSettings::from_environment(const options::gfx_options& options) {
    RendererSettings settings;
    settings.device = DeviceSettings::from_environment(options);
    settings.frames = FrameSettings::from_environment(options.frame_rate);
    settings.present = PresentModeSettings::from_environment(options);
    settings.present_job = PresentSettings::from_options(options);
    settings.self_test = static_cast<int>(env::integer("KS_VK_SELFTEST").value_or(0));
    settings.second_recorder = env::integer("KS_VK_REC").value_or(0) != 0;
    settings.finish_waits = env::integer("KS_VK_FINISH_WAIT").value_or(0) != 0;
    settings.cache = env::text("KS_VK_CACHE");
    settings.memory = MemorySettings::from_environment();
    settings.coherence = CoherenceSettings::from_environment();
    settings.coherence_gpu = CoherenceGpuSettings::from_environment();
    settings.indirect_count = static_cast<int>(env::integer("KS_VK_GPUCOUNT").value_or(1));
    settings.textures = TextureSettings::from_environment(options.bc7_textures);
    if (const auto file = env::non_empty("KS_GPUTIMES"))
        settings.gpu_times_file = Path(*file);
    settings.sync_job = env::is_set("KS_VK_SYNCJOB");
    settings.replay = ReplaySettings::from_environment();
    settings.samplers = {.lod_bias = options.texture_lod_bias,
                         .anisotropic_filtering = options.anisotropic_filtering};
    return settings;
}

std::unique_ptr<Renderer> make_renderer(std::unique_ptr<SurfaceSource> surface,
                                        RendererSettings settings) {
    return std::make_unique<VulkanRenderer>(std::move(surface), std::move(settings));
}

std::unique_ptr<SurfaceSource> window_surface(display::Window& window) {
    return std::make_unique<WindowSurface>(window);
}

}  // namespace ks::gfx::vk
