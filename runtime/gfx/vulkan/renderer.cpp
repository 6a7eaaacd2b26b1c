#include "gfx/vulkan/renderer.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/env.h"
#include "core/exit.h"
#include "core/guest.h"
#include "core/trace.h"
#include "display/display.h"
#include "display/overlay/overlay.h"
#include "games/orrin/render/shader_facts.h"
#include "gfx/common/activity_gate.h"
#include "gfx/common/device.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/diagnostics/device_fault.h"
#include "gfx/vulkan/diagnostics/fight_frames.h"
#include "gfx/vulkan/diagnostics/limited_thread.h"
#include "gfx/vulkan/diagnostics/present_deadline.h"
#include "gfx/vulkan/diagnostics/self_test.h"
#include "gfx/vulkan/diagnostics/shutdown_lines.h"
#include "gfx/vulkan/frames/counter_reports.h"
#include "gfx/vulkan/frames/descriptor_pools.h"
#include "gfx/vulkan/frames/pass_times.h"
#include "gfx/vulkan/images/formats.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/linear_read_backs.h"
#include "gfx/vulkan/images/null_images.h"
#include "gfx/vulkan/images/pass_index.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/memory/allocator.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"
#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_cache.h"
#include "gfx/vulkan/pipelines/pipeline_prediction.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/pipelines/pipelines_ahead.h"
#include "gfx/vulkan/pipelines/shader_statistics.h"
#include "gfx/vulkan/pipelines/warm_up.h"
#include "gfx/vulkan/prepare/container_index.h"
#include "gfx/vulkan/prepare/memory_sweep.h"
#include "gfx/vulkan/present/after_present.h"
#include "gfx/vulkan/present/display_pacing.h"
#include "gfx/vulkan/present/first_use.h"
#include "gfx/vulkan/present/hdr.h"
#include "gfx/vulkan/present/hdr_pass.h"
#include "gfx/vulkan/present/loading_barrier.h"
#include "gfx/vulkan/present/panel_capture.h"
#include "gfx/vulkan/present/periodic_reports.h"
#include "gfx/vulkan/present/present_job.h"
#include "gfx/vulkan/present/presenter.h"
#include "gfx/vulkan/present/screenshots.h"
#include "gfx/vulkan/present/settings_job.h"
#include "gfx/vulkan/present/swapchain.h"
#include "gfx/vulkan/present/textures_ahead.h"
#include "gfx/vulkan/present/window_surface.h"
#include "gfx/vulkan/replay/draws/vertex_input.h"
#include "gfx/vulkan/replay/indirect_count_pass.h"
#include "gfx/vulkan/replay/lookahead.h"
#include "gfx/vulkan/replay/profile_hooks.h"
#include "gfx/vulkan/replay/replay.h"
#include "gfx/vulkan/scene_watch.h"
#include "gfx/vulkan/stages/program_handover.h"
#include "gfx/vulkan/stages/scaled_variants.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/shader_workers.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/stages/store_preparation.h"
#include "gfx/vulkan/upscale/dlss_frame_generation.h"
#include "gfx/vulkan/upscale/fsr_upscaler.h"
#include "gfx/vulkan/upscale/modes.h"
#include "gfx/vulkan/upscale/upscaler_choice.h"
#include "options/gfx_options.h"
#include "platform/thread.h"

namespace ks::gfx::vk {
namespace {

// The upscaler does not yet take the scene from the draws, so the scene is drawn at the
// picture's scale.
ResolutionScale resolution_scale_of(float option) {
    const float picture = picture_scale(option, env::text("KS_VK_SCALE"));
    return ResolutionScale::from_environment(
        {.output = picture,
         .render = picture,
         .wide = wide_factor(env::real("VANTORS_ASPECT").value_or(0)),
         .by_switch = env::real("KS_VK_SCALE").value_or(0) > 0});
}

// The largest heap of the device's own memory.
std::uint64_t largest_local_heap(const VkPhysicalDeviceMemoryProperties& memory) {
    std::uint64_t largest = 0;
    for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            largest = std::max<std::uint64_t>(largest, memory.memoryHeaps[i].size);
    return largest;
}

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

// The shader workers' queues as the loading-screen barrier waits for them: the foreground and
// background lists (stages, programs and pipelines); preparation ahead of time is not waited for.
class SchedulerWork final : public QueuedWork {
public:
    SchedulerWork(Scheduler& scheduler, WaitRecords& waits,
                  const std::optional<StorePreparation>& preparation)
        : scheduler_(scheduler), waits_(waits), preparation_(preparation) {}

    unsigned workers() const override { return scheduler_.workers(); }
    Counts counts() const override {
        const SchedulerCounts counts = scheduler_.counts();
        const ListCounts& fore = counts[JobList::foreground];
        const ListCounts& back = counts[JobList::background];
        return {.stages_queued = fore.queued + back.queued, .stages_done = fore.done + back.done};
    }
    void wait_for_a_job(Clock::time_point until) override {
        const ListedWait listed(waits_, "m4_barrier", __LINE__);
        const std::uint64_t done = counts().done();
        scheduler_.wait_until(
            [done](const SchedulerCounts& counts) {
                return counts[JobList::foreground].done + counts[JobList::background].done != done;
            },
            until);
    }

    // The kept containers come first in the preparation's order: they are made once it has read
    // past them and its list is empty.
    bool kept_containers_left() const override {
        if (!preparation_ || preparation_->counters().current() != PreparationState::preparing)
            return false;
        const PreparationCounters& c = preparation_->counters();
        const std::uint64_t kept =
            std::min<std::uint64_t>(preparation_->settings().keep, c.containers_known.load());
        const ListCounts prep = scheduler_.counts()[JobList::preparation];
        return c.containers_scanned < kept ||
               (c.containers_scanned == kept && kept != 0 && prep.queued != prep.done);
    }
    void containers_first(bool first) override {
        scheduler_.set_climate(first ? Climate::loading_hold : Climate::calm);
    }

private:
    Scheduler& scheduler_;
    WaitRecords& waits_;
    const std::optional<StorePreparation>& preparation_;
};

ShadowFigures shadow_figures(bool on, const DrawCounters& draws, const DynamicState* dynamic) {
    const auto tally = [](const ShadowTally& t) {
        return ShadowFigures::Tally{t.recorded, t.left_out};
    };
    ShadowFigures figures{.on = on,
                          .pipelines = tally(draws.pipeline_binds),
                          .topologies = tally(draws.topologies),
                          .vertex_inputs = tally(draws.vertex_inputs),
                          .vertex_buffers = tally(draws.vertex_buffer_binds),
                          .index_buffers = tally(draws.index_binds)};
    if (dynamic)
        figures.dynamic = {dynamic->counters().recorded, dynamic->counters().left_out};
    return figures;
}

std::string coherence_report(const CoherenceCounters& c) {
    return fmt::format(
        "nvn_vk: compute buffers: {} filled from guest memory ({} bytes), {} taken again from "
        "kept buffers, {} kept buffers read by draws, {} landed ({} bytes, {} through a GPU copy), "
        "{} evicted, {} taken without a snapshot to compare with, {} small copies out of them "
        "made on the GPU\n",
        c.fills, c.fill_bytes, c.taken_from_kept, c.read_from_kept, c.landings, c.landed_bytes,
        c.gpu_copy_landings, c.evicted, c.unwatched_takes, c.pending_copies);
}

std::string eviction_report(const CoherenceCounters& c, std::size_t records) {
    return fmt::format(
        "nvn_vk: compute buffers: {} kept ones landed early for want of a slot (table of {})\n",
        c.evicted, records);
}

class VulkanRenderer final : public Renderer {
public:
    VulkanRenderer(std::unique_ptr<SurfaceSource> surface, RendererSettings settings)
        : surface_(std::move(surface)), settings_(std::move(settings)) {
        choose_known_shaders(settings_.profile->known_shaders);
    }

    std::string_view name() const override { return "vk"; }
    bool left_running() const override { return left_running_; }
    std::string_view title() const override { return "Vulkan"; }
    RendererCapabilities capabilities() const override {
        return {.sync_poll = true, .shuts_down = true, .held_presents = true};
    }

    Result<> start(gfx::Device& front) override {
        front_ = &front;
        device_ = Device::create(settings_.device, *surface_, validation_);
        validating_ = device_->validation();
        set_gpu_failure_report([this](VkResult result) {
            if (result == VK_ERROR_DEVICE_LOST)
                core::console_write(device_fault_report(device_->calls(), device_->handle(),
                                                        device_->caps().device_fault));
            if (device_->caps().checkpoints)
                core::console_write(
                    checkpoint_report(device_->calls(), device_->queue(), checkpoints_));
            core::stdout_buffer_flush();
        });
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
        stream_->add_listener(timeline_);
        if (surface_->client_size().has_area())
            swapchain_->create();
        core::console_write(swapchain_->description());
        choose_scene_scale();
        start_drawing();
        start_upscaler();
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
                .memory = &front_->memory,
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
                            device_->caps().vertex_input_dynamic ? nullptr : &*vertex_layouts_,
                        .checkpoints = &checkpoints_,
                        .markers = &front_->markers,
                        .watch = scene_watch_ ? &*scene_watch_ : nullptr,
                        .upscaler = [this] { return upscaler_view(); }},
                .indirect_counts = &*indirect_counts_,
                .pass_index = pass_index_ ? &*pass_index_ : nullptr,
                .compute_compare = &front_->compute_compare,
                .pass_times = pass_times_->on() ? &*pass_times_ : nullptr},
            replay_settings());
        pass_times_->set_sources(
            [this] {
                const Draws* draws = static_cast<const Replay&>(*replay_).draws();
                return draws ? draws->counters().draws : 0;
            },
            [this] { return timeline_.following(); });
        textures_->position_source([this] {
            return DrawPosition{
                nvn_frame_number(),
                replay_ ? static_cast<const Replay&>(*replay_).draws_in_frame() : 0};
        });
        auto job = std::make_unique<PresentJob>(
            *device_, *allocator_, *swapchain_, *stream_, *textures_, pacing_,
            [this] { end_frame(); }, settings_.present_job);
        if (pass_times_->on())
            job->set_pass_times(&*pass_times_);
        textures_ahead_.emplace(
            TexturesAheadSettings::from_environment(),
            TexturesAhead::Hooks{
                .list = [this] { return front_->records.nvn_texture_list(); },
                .has_image = [](const nvn_texture& t) { return Textures::image_of(t) != nullptr; },
                .make = [this](nvn_texture& texture) { textures_->ensure(texture); },
                .ring_room = [this] { return ring_->room(); },
                .prepare =
                    [this](nvn_texture& texture) {
                        using Preparation = TexturesAhead::Preparation;
                        if (!textures_->needs_conversion(texture))
                            return Preparation::not_needed;
                        switch (textures_->prepare_in_background(texture).state) {
                        case AheadStatus::pending: return Preparation::taken;
                        case AheadStatus::ready: return Preparation::ready;
                        case AheadStatus::impossible: break;
                        }
                        return Preparation::refused;
                    }});
        screenshots_.emplace(*textures_, settings_.shots, [](int key) {
            return display::display_input().is_down(static_cast<display::VirtualKey>(key));
        });
        queued_work_.emplace(*scheduler_, wait_records_, preparation_);
        barrier_.emplace(
            LoadingBarrierSettings::from_environment(device_->caps().pipeline_libraries),
            *queued_work_,
            PipelineCacheSave{.dirty = [this] { return pipelines_made() != pipelines_at_save_; },
                              .save = [this] { save_pipeline_cache(SaveCaller::render_thread); }});
        start_screen(*job);
        job->set_frame_start([this, job = job.get()](Image* source, const PresentRequest& request) {
            frame_counts_ = replay_->take_frame_counts();
            if (!scene_watch_ || !scene_watch_->ran(nvn_frame_number()))
                settings_.upscaler_exports.publish(0, 0);
            if (motion_pass_)
                if (const auto line = motion_pass_->presented(nvn_frame_number()))
                    core::console_write(*line);
            barrier_->hold({.frame = nvn_frame_number(),
                            .draws = frame_counts_.draws,
                            .fight = activity_.in_fight(),
                            .since_fight = activity_.frames_since_fight()},
                           [job](float fraction) { job->show_again(fraction); });
            if (screen_ && screen_->at_present(nvn_frame_number()))
                save_pipeline_cache(SaveCaller::render_thread);
            const std::optional<float> bar = background_bar(
                preparation_view(), activity_.in_fight(), activity_.frames_since_fight());
            thin_bar_frames_ += bar.has_value();
            job->set_background_bar(bar);
            screenshots_->take(source, request, nvn_frame_number(), front_->markers,
                               activity_.in_fight(), after_->battle_frames());
            // The frame being shown, from here on: its picture and the frame's end.
            activity_.frame_presented(nvn_frame_number(), fight_frame(frame_counts_));
            if (cache_saver_)
                cache_saver_->frame_presented();
        });
        hdr_.emplace(settings_.hdr, device_->surface_formats(), *surface_);
        hdr_pass_.emplace(*device_,
                          compiler_->module(*device_, CompileStage::vertex, hdr_vertex_glsl,
                                            "HDR output, vertex stage"),
                          compiler_->module(*device_, CompileStage::fragment, hdr_fragment_glsl,
                                            "HDR output, fragment stage"));
        job->set_hdr(&*hdr_, &*hdr_pass_);
        // The scene's highlights come back from the texture the upscaler ran on: the scene before
        // the game's tone map. Without the upscaler no scene is known: the pass uses the picture.
        job->set_scene_texture([this]() -> Image* {
            nvn_texture* scene = scene_watch_ ? scene_watch_->scene(nvn_frame_number()) : nullptr;
            return scene ? textures_->ensure(*scene, false) : nullptr;
        });
        hdr_shot_.emplace(*device_, *allocator_, HdrShotSettings::from_environment());
        job->set_hdr_shot(&*hdr_shot_);
        if (settings_.frame_generation != GenerationMode::off) {
            generated_.emplace(*device_, *allocator_, *stream_,
                               GenerationSettings{.mode = settings_.frame_generation,
                                                  .upscaler_on = settings_.upscaler != 0,
                                                  .hud_shot = settings_.hud_shot});
            generated_->set_window_shot([this](nvn_texture& texture, const std::string& name) {
                screenshots_->save(texture, screenshots_->settings().path(name));
            });
            generated_->set_generator(
                [this](const GeneratorCall& call) { return generate_picture(call); });
            generated_->set_shown_ahead([this] { return deadline_arms_; });
            job->set_generation(
                &*generated_,
                [this] { return scene_watch_ && scene_watch_->ran(nvn_frame_number()); },
                [this] {
                    return scene_watch_ &&
                           scene_watch_->detection().hudless_frame() == nvn_frame_number();
                });
        }
        if (settings_.flash.on()) {
            flash_.emplace(*device_, *allocator_, *stream_, settings_.flash);
            job->set_flash_detector(&*flash_, [this](FlashRecord& record) {
                record.draws = static_cast<int>(frame_counts_.draws);
                record.clears = static_cast<int>(frame_counts_.clears);
                record.left_out = static_cast<int>(frame_counts_.skipped_draws);
                note_flash_work(record);
                const Passes& passes = static_cast<const Replay&>(*replay_).passes();
                record.passes = static_cast<int>(passes.frame_passes());
                for (const PassSummary& pass : passes.frame_summaries())
                    record.pass_list.push_back(
                        {.width = pass.area.width,
                         .height = pass.area.height,
                         .format = pass.nvn_format,
                         .window = pass.first_colour != nullptr &&
                                   pass.first_colour == record.window_texture,
                         .colours = pass.colours,
                         .depth = pass.depth,
                         .first_draw = pass.first_draw});
            });
        }
        job->set_activity(&activity_);
        job->set_progress(&progress_, [this] { return front_->markers.nvn_present_thread_id(); });
        overlays_.emplace(*device_, *allocator_, *stream_, compiler_.get(), overlay_source_,
                          settings_.overlay);
        panel_capture_.emplace(*device_, *allocator_, *stream_,
                               display::PanelShots::from_environment(),
                               ShotFileSettings::from_environment("nvn_vk"));
        job->set_tap([this](VkCommandBuffer cmd, const TappedPicture& picture) {
            overlay_source_.forget();
            overlays_->draw(cmd, picture.image, picture.format, picture.extent, picture.readable);
            if (panel_capture_->on())
                panel_capture_->capture(cmd, {.target = picture.image,
                                              .format = picture.format,
                                              .extent = picture.extent,
                                              .readable = picture.readable,
                                              .hdr = swapchain_->colour_class() != ColourClass::sdr,
                                              .mode = overlay_source_.shown().mode,
                                              .version = overlay_source_.shown().version,
                                              .settled = display::overlay_panel_settled()});
        });
        settings_job_.emplace(SettingsTargets{
            .take_flags = display::overlay_take_flags,
            .options =
                [] {
                    const auto live = options::gfx_options_published();
                    return live ? *live : options::gfx_options_get();
                },
            .wait_all = [this] { stream_->wait_all(); },
            .change_samplers =
                [this](const options::gfx_options& options) {
                    return replay_->change_samplers(
                        {.lod_bias = options.texture_lod_bias,
                         .anisotropic_filtering = options.anisotropic_filtering});
                },
            .change_present_mode =
                [this, job = job.get()](const options::gfx_options& options) {
                    PresentModeSettings present = settings_.present;
                    present.vsync = options.vsync;
                    job->change_present_mode(present);
                },
            .change_resolution_scale = [this](float scale) { set_resolution_scale(scale); },
            .panel_open = [] { return display::overlay_mode() == display::OverlayMode::panel; },
            .show_again = [job = job.get()] { job->show_last(); },
        });
        presenter_ = std::move(job);
        start_watching();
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
        const auto& replay = static_cast<const Replay&>(*replay_);
        if (const IndirectDraws* indirect = replay.indirect_draws())
            core::console_write(
                completed_count_line({.on = stream_->host_count(),
                                      .empty = indirect->counters().host_counts_empty,
                                      .nonempty = indirect->counters().host_counts_nonempty}));
        // A thread that does not stop in time may still use the device: nothing is destroyed then.
        bool stopped = true;
        const auto stop = [&stopped](bool ended, const char* what, int seconds) {
            if (!ended)
                core::buffered_printf(
                    "nvn_vk: %s did not stop within %d s: left running, and what it uses is not "
                    "destroyed\n",
                    what, seconds);
            stopped = stopped && ended;
        };
        // The watching threads read the swapchain's counters.
        stacks_at_.reset();
        if (watchdog_) {
            const bool ended = watchdog_->stop_within(std::chrono::seconds(3));
            stop(ended, "the stall watchdog", 3);
            if (ended)
                watchdog_.reset();
        }
        deadline_.reset();
        if (sweep_.joinable()) {
            sweep_.request_stop();
            sweep_.join();
        }
        stream_->wait_all();
        core::console_write(textures_->report() + texture_use_line(texture_use_figures()));
        write_gpu_times();
        core::console_write(stream_->pass_end_report());
        const std::span<const FightFrame> fights = fights_.frames();
        core::console_write(
            fight_line(fights, stream_->frame_gpu_ms(), stream_->measures_gpu_time()) +
            first_use_.exit_lines() +
            (pass_times_ ? pass_times_->report(std::int64_t(timeline_.totals().frames))
                         : std::string()));
        if (scaled_variants_)
            scaled_variants_->stop();  // its counts are the made-ahead scale line's
        core::console_write(mixed_scale_line(replay.passes().counters().mixed_scales,
                                             textures_->scale().render, textures_->scale().output) +
                            scale_lines(scale_figures()));
        report_pipelines_made_ahead();
        // The preparation stops between its files, the warm-up between two compiles; the
        // handover stays for the game's threads, and the workers' jobs are dropped.
        indexer_.request_stop();
        warm_thread_.request_stop();
        stop(indexer_.stop_within(std::chrono::seconds(30)), "the preparation of the store", 30);
        stop(warm_thread_.stop_within(std::chrono::seconds(30)), "the warm-up", 30);
        stop(scheduler_->close(std::chrono::seconds(60)), "a shader worker", 60);
        core::console_write(shader_statistics_text());
        save_pipeline_cache(SaveCaller::exit_path);
        cache_saver_.reset();  // waits for a save of the render thread's still writing
        shut_down_ = true;
        // Every sync reads as signalled from now on.
        front_->render_thread.nvn_wake_sync_pollers();
        core::console_write(run_lines());
        const std::string closing_lines = shutdown_figures();
        if (!stopped) {
            left_running_ = true;
            core::console_write(closing_lines + validation_summary());
            core::stdout_buffer_flush();
            return;
        }
        const std::uint64_t presented = swapchain_->counters().presented;
        settings_job_.reset();
        presenter_.reset();
        panel_capture_.reset();
        overlays_.reset();
        screenshots_.reset();
        textures_ahead_.reset();
        generated_.reset();
        flash_.reset();
        hdr_pass_.reset();
        hdr_shot_.reset();
        hdr_.reset();
        barrier_.reset();
        queued_work_.reset();
        replay_.reset();
        pass_index_.reset();
        scene_watch_.reset();
        motion_pass_.reset();
        fsr_.reset();
        // NGX and AMD's loader last: the generators and the upscaler use them.
        amd_generation_.reset();
        dlss_generation_.reset();
        vendor_.reset();
        ngx_.reset();
        amd_.reset();
        indirect_counts_.reset();
        screen_.reset();
        warm_.reset();
        ahead_.reset();
        pipelines_.reset();
        vertex_layouts_.reset();
        stages_.reset();
        pipeline_cache_.reset();
        compiler_.reset();
        if (default_sampler_)
            device_->calls().vkDestroySampler(device_->handle(), default_sampler_, nullptr);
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
        core::console_write(closing_lines);
        set_gpu_failure_report({});
        device_.reset();
        core::console_write(validation_summary());
        core::buffered_printf(
            "nvn_vk: shutdown clean: swapchain, sync objects, command pool, device, surface and "
            "instance destroyed (%lld frames presented, %lld Vulkan call failures, %lld "
            "validation messages%s)\n",
            static_cast<long long>(presented),
            static_cast<long long>(failure_counts().call_failures),
            static_cast<long long>(validation_.count()), validating_ ? "" : ": layer not active");
        core::stdout_buffer_flush();
    }

    void submit_commands(std::span<const CommandHandle> handles) override {
        if (!ready_)
            return;
        report_pipelines_made_ahead();
        const auto batch_start = std::chrono::steady_clock::now();
        timeline_.batch_started(activity_.in_fight(), batch_start);
        // The walk keeps its state from batch to batch: it sees every record the replay sees.
        if (lookahead_)
            lookahead_->scan_batch(handles, lookahead_state_);
        adopt_window_size();
        coherence_->begin_batch();
        textures_->begin_batch();
        replay_->begin_batch();
        for (const CommandHandle handle : handles)
            replay_->replay_list(handle, 0);
        replay_->end_batch();
        coherence_->end_batch();
        batch_replay_time_ += std::chrono::steady_clock::now() - batch_start;
    }

    void present_texture(const PresentRequest& request) override {
        if (!ready_)
            return;
        timeline_.present_started(std::chrono::steady_clock::now());
        presenter_->present(request);
        if (pending_scale_)
            apply_resolution_scale(*std::exchange(pending_scale_, std::nullopt));
    }

    void set_resolution_scale(float scale) override { pending_scale_ = scale; }

    // The images of the window's size follow the picture's scale: once the window is known, they
    // are told apart by it.
    void adopt_window_size() {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        {
            const std::scoped_lock lock(window_size_lock_);
            size = std::exchange(window_size_, std::nullopt);
        }
        if (!size)
            return;
        ResolutionScale scale = textures_->scale();
        scale.window_width = size->first;
        scale.window_height = size->second;
        textures_->set_scale(scale);
        hooks_.set_screen(float(size->first), &front_->descriptors, float(size->second));
    }

    // Another quality of the running upscaler's family applies now: its scene scale, and the mode
    // the vendors are handed. The FSR run and the vendors are made for one family at the start, so
    // another family (or none) applies at the next start.
    void change_upscaler(int mode) {
        if (mode == upscaler_mode_)
            return;
        const UpscalerFamily running = upscaler_family(upscaler_mode_);
        if (!fsr_ || upscaler_family(mode) != running) {
            core::buffered_printf(
                "nvn_vk_scale: the upscaler %s applies at the next start (%s runs until then)\n",
                upscaler_mode_name(mode), upscaler_mode_name(upscaler_mode_));
            return;
        }
        upscaler_mode_ = mode;
        fsr_->set_mode(mode);
    }

    void apply_resolution_scale(float option) {
        const auto live = options::gfx_options_published();
        change_upscaler((live ? *live : options::gfx_options_get()).upscaler);
        const ResolutionScale old = textures_->scale();
        ResolutionScale scale = old;
        const ResolutionScale chosen = resolution_scale_of(option);
        scale.output = chosen.output;
        scale.render = fsr_texts_ ? scene_scale_of(chosen.output) : chosen.render;
        if (scale.output == old.output && scale.render == old.render)
            return;
        const auto started = std::chrono::steady_clock::now();
        const std::size_t remade = textures_->rescale(scale);
        // Scaling on or off: the fragment stages are looked up again from the next draw on.
        publish_look();
        stream_->wait_all();  // the old images go now rather than frames later
        // The game threads that poll a sync see the frames the wait finished.
        front_->render_thread.nvn_wake_sync_pollers();
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        core::buffered_printf(
            "nvn_vk_scale: internal resolution scale %.3f -> %.3f (the scene's %.3f -> %.3f) "
            "while the game runs: %zu images made again in %.1f ms\n",
            double(old.output), double(scale.output), double(old.render), double(scale.render),
            remade, took);
    }

    void window_created(const nvn_texture& first) override {
        // On a game thread, before the window's first frame is drawn.
        const int width = first.description.width, height = first.description.height;
        const std::scoped_lock lock(window_size_lock_);
        if (width < 1 || height < 1)
            return;
        if (std::pair(width, height) != screen_size_)
            core::buffered_printf(
                "nvn_vk_scale: screen size %dx%d (the game's window texture; was %dx%d)\n", width,
                height, screen_size_.first, screen_size_.second);
        screen_size_ = {width, height};
        window_size_ = {std::uint32_t(width), std::uint32_t(height)};
    }

    // The frame's share of the work counts, for the flash detector's record.
    void note_flash_work(FlashRecord& record) {
        const TextureCounters& textures = textures_->counters();
        const PipelineCounts pipelines = pipelines_->counts();
        const FlashWork now{
            .uploads = textures.uploads,
            .linked = pipelines.linked,
            .holds = pipelines.stage_holds + pipelines.pipeline_holds + pipelines.waited,
            .pipelines = pipelines.made + pipelines.compute,
            .modules = stages_->counts().made,
            .images = textures.images};
        const FlashWork then = std::exchange(flash_work_, now);
        const auto frame_share = [](std::uint64_t total, std::uint64_t before) {
            return static_cast<int>(total - before);
        };
        record.uploads = frame_share(now.uploads, then.uploads);
        record.linked = frame_share(now.linked, then.linked);
        record.holds = frame_share(now.holds, then.holds);
        record.pipelines = frame_share(now.pipelines, then.pipelines);
        record.modules = frame_share(now.modules, then.modules);
        record.images = frame_share(now.images, then.images);
    }

    void apply_settings() override {
        if (!ready_)
            return;
        settings_job_->run();
        panel_capture_->write_captured();
    }

    void present_held(HeldPicture picture) override {
        if (!ready_)
            return;
        if (picture == HeldPicture::at_tick)
            swapchain_->present_now(pacing_);
        else
            swapchain_->present_late(pacing_);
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
        game_fence_waits_.fetch_add(1, std::memory_order_relaxed);
        // Neither a timeout nor a failed wait ends the game: it hears of them from the sync.
        switch (stream_->try_wait_serial(
            serial - 1,
            std::chrono::nanoseconds(std::min<std::uint64_t>(request.timeout_ns, INT64_MAX)))) {
        case CommandStream::FenceWait::timed_out: return timed_out;
        case CommandStream::FenceWait::failed: return wait_failed;
        case CommandStream::FenceWait::done: break;
        }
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
                if (scene_watch_)
                    scene_watch_->forget(texture);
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
            validating_ ? "layer on" : "layer off", failure_counts().missing);
    }

    std::chrono::milliseconds hold_time() const override {
        return handover_ ? handover_->hold_time() : std::chrono::milliseconds{};
    }

private:
    // The window shows HDR: the swapchain is of another colour class than SDR.
    bool hdr_active() const { return swapchain_->colour_class() != ColourClass::sdr; }

    // What the shutdown says of the drawing part, taken before it goes: the render passes, the
    // stand-in for count commands, then the closing lines.
    std::string shutdown_figures() {
        const auto& replay = static_cast<const Replay&>(*replay_);
        const PipelineCounts pipelines = pipelines_->counts();
        std::string text =
            render_pass_line({.in_use = device_->caps().render_passes,
                              .render_passes = pipelines.render_passes +
                                               replay.passes().counters().render_passes_made,
                              .framebuffers = framebuffers_->made(),
                              .live_framebuffers = framebuffers_->size()});
        const IndirectCountCounters counts = indirect_counts_->counters();
        text += indirect_count_line(
            {.passes = counts.passes, .records = counts.records, .refused = counts.refused});
        if (const IndirectDraws* indirect = replay.indirect_draws()) {
            const IndirectCounters& c = indirect->counters();
            text += indirect_draw_line({.draws = c.draws,
                                        .from_buffer = c.from_buffer,
                                        .from_ring = c.from_ring,
                                        .direct = c.direct,
                                        .empty = c.empty,
                                        .refused = c.refused,
                                        .read_back = c.read_back,
                                        .fallbacks = c.fallbacks});
        }
        if (motion_pass_) {
            const MotionPassCounts& motion = motion_pass_->counts();
            const MotionCompilerCounts* made = motion_pass_->compiler_counts();
            text += motion_pipeline_line({.made = made ? std::uint64_t(made->made.load()) : 0,
                                          .failed = made ? std::uint64_t(made->failed.load()) : 0,
                                          .refused = std::uint64_t(motion_pass_->refused_stages()),
                                          .ms = made ? double(made->microseconds.load()) / 1000 : 0,
                                          .passes = std::uint64_t(motion.passes),
                                          .drawn = std::uint64_t(motion.drawn)});
        }
        text += tessellation_line(replay.draws() ? replay.draws()->counters().tessellated : 0,
                                  pipelines_->tessellation_pipelines());
        if (const Draws* draws = replay.draws())
            text += shadow_line(shadow_figures(settings_.replay.draws.shadow, draws->counters(),
                                               replay.dynamic_state()));
        text += eviction_report(coherence_->counters(), settings_.coherence.record_limit);
        const texture::DecodeCounts decoded = textures_->decode_counts();
        text += astc_line(decoded.hdr, decoded.rejected);
        text +=
            drawing_part_line({.images = textures_->live_images(),
                               .pipelines = pipelines.made + pipelines.linked + pipelines.compute +
                                            pipelines_->tessellation_pipelines(),
                               .shader_modules = stages_->counts().made,
                               .samplers = replay.samplers() + (default_sampler_ ? 1 : 0),
                               .lost_bytes = allocator_->totals().lost_bytes});
        return text;
    }

    // What the present's and the replay's parts did in the run, said before they go.
    std::string run_lines() const {
        std::string text;
        if (flash_) {
            const FlashCounters& flashes = flash_->counters();
            text += flash_line({.looked_at = flashes.looked_at,
                                .flashes = flashes.flashes,
                                .jumps = flashes.jumps});
        }
        if (generated_)
            text += fmt::format("nvn_vk_fg: {} generated pictures, {} shown ahead of their frame\n",
                                generated_->counters().pictures, deadline_arms_);
        text += replay_->report() + hooks_.wide_report() +
                coherence_report(coherence_->counters()) + guard_report(coherence_->counters());
        if (scene_watch_)
            text += scene_watch_->report();
        return text;
    }

    TextureUseFigures texture_use_figures() const {
        const auto ms = [](std::chrono::nanoseconds span) {
            return std::chrono::duration<double, std::milli>(span).count();
        };
        const TexturesAheadCounters& ahead = textures_ahead_->counters();
        const TextureUseSums& at_use = first_use_.textures();
        return {.made_ahead = ahead.made,
                .made_ahead_bytes = ahead.made_bytes,
                .made_ahead_ms = ms(ahead.make_time),
                .longest_walk_ms = ms(ahead.longest_walk),
                .at_use = at_use.count,
                .at_use_ms = at_use.ms,
                .at_use_in_fights = at_use.in_fights,
                .at_use_in_fights_ms = at_use.in_fights_ms};
    }

    ScaleFigures scale_figures() {
        const auto& replay = static_cast<const Replay&>(*replay_);
        const TextureCounters& textures = textures_->counters();
        const StageCounts stages = stages_->counts();
        const PresentCounters& presents = static_cast<const PresentJob&>(*presenter_).counters();
        ScaleFigures figures{.scaled = settings_.scaled,
                             .scale = textures_->scale().output,
                             .ui_native = textures_->scale().ui_native,
                             .depth_left_out = replay.passes().counters().depth_left_out,
                             .kept_at_game_size = textures_->scale_lists().never_scaled.size(),
                             .scaled_images = textures.scaled_images,
                             .scaled_bytes = textures.scaled_bytes,
                             .scaled_fragment_stages = stages.scaled_fragments,
                             .reading_position = stages.scaled_reading_position,
                             .fetching_texels = stages.scaled_fetching,
                             .uploads = textures.scaled_uploads,
                             .read_backs = textures.scaled_read_backs,
                             .copies = replay.copies().counters().touching_scaled,
                             .halvings = presents.halvings,
                             .unhalved = presents.unhalved};
        if (const Draws* draws = replay.draws())
            figures.store_full_draws = draws->counters().store_full;
        if (const StageResources* resources = replay.resources())
            figures.mist_depth_reads = resources->counters().mist_substitutions;
        if (scaled_variants_) {
            const ScaledVariantCounts ahead = scaled_variants_->counts();
            figures.ahead_made = ahead.made;
            figures.ahead_cached = ahead.in_cache;
            figures.ahead_not_reached = ahead.not_reached;
            figures.ahead_stages = ahead.queued;
        }
        return figures;
    }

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

    // The present's last step: the front end's books, then the fight mark and the slow-present
    // line.
    void end_frame() {
        const std::int64_t frame = nvn_frame_number();
        const FrameCounts counts = frame_counts_;
        frame_presented(frame);
        if (vendor_)
            vendor_->frame_done(frame);
        display::overlay_set_hdr_active(hdr_active());
        stream_->note_frame(front_->nvn_frame_end(std::move(frame_counts_)));
        hooks_.set_frame(frame + 1);
        static_cast<Replay&>(*replay_).passes_for_reports().new_frame();
        const auto live = options::gfx_options_published();
        Replay& replay = static_cast<Replay&>(*replay_);
        replay.passes_for_reports().frame_drawn(
            counts.draws, live ? live->frame_rate : settings_.replay.passes.target_rate,
            activity_.in_fight());
        if (IndirectDraws* indirect = replay.indirect_draws())
            indirect->set_early_submit(replay.passes().split_chosen() && stream_->host_count());
        if (pass_index_)
            pass_index_->frame_started(nvn_frame_number());
        textures_->frame_started(nvn_frame_number());
        PresentTimes times = static_cast<PresentJob&>(*presenter_).times();
        times.note(PresentTimes::after_frame_end);
        const auto now = std::chrono::steady_clock::now();
        const std::string lines = after_->frame_end(frame, counts, times, now);
        // The frame slots noted this frame's work under the count of frames presented before it.
        fights_.presented(frame - 1, activity_.in_fight(), now);
        progress_.fight = activity_.in_fight();
        progress_.fight_near = activity_.near_at(frame);
        const std::string first = first_use_frame(frame, counts, times);
        const std::string ahead = textures_ahead_->after_present(frame, activity_.in_fight(),
                                                                 activity_.frames_since_fight());
        present_time_ += times.at[PresentTimes::after_decision] - times.at[PresentTimes::start];
        const std::uint64_t left_out = pipelines_->skip_counts().draws;
        const std::string skipped = left_out_line(
            frame, activity_.in_fight(), left_out - std::exchange(left_out_seen_, left_out));
        // Every 3000 frames, at a calm window's end, the shader statistics.
        const RenderTotals totals = render_totals();
        // The stall report reads it without the pipeline table's lock, which may be held forever.
        draw_holds_.store(totals.holds, std::memory_order_relaxed);
        const std::string reports =
            reports_.frame_end(frame, activity_.in_fight(), totals,
                               [this] { core::console_write(shader_statistics_text()); },
                               {.memory_use = [this] { return allocator_->use_by_kind(); },
                                .images_by_format = &textures_->counters().images_by_format});
        // What the walk made ahead is not of the next frame's draws.
        first_use_seen_ = first_use_counts();
        if (!lines.empty() || !first.empty() || !ahead.empty() || !reports.empty() ||
            !skipped.empty())
            core::console_write(skipped + lines + first + ahead + reports);
    }

    // The running counts that a frame's first uses are the differences of.
    struct FirstUseCounts {
        std::uint64_t linked = 0, compiled = 0, signatures = 0, textures = 0, texture_bytes = 0;
        double pipeline_ms = 0;
        std::chrono::nanoseconds texture_time{};
    };
    FirstUseCounts first_use_counts() const {
        const PipelineCounts pipelines = pipelines_->counts();
        const TextureCounters& textures = textures_->counters();
        return {.linked = pipelines.linked,
                .compiled = pipelines.pipeline_holds + pipelines.waited,
                .signatures = pipelines.pass_signatures,
                .textures = textures.made_or_read,
                .texture_bytes = textures.uploaded_bytes,
                .pipeline_ms = pipelines.hold_ms,
                .texture_time = textures.made_or_read_time};
    }

    std::string first_use_frame(std::int64_t frame, const FrameCounts& counts,
                                const PresentTimes& times) {
        const FirstUseCounts now = first_use_counts(), &then = first_use_seen_;
        const auto ms = [](std::chrono::nanoseconds span) {
            return std::chrono::duration<double, std::milli>(span).count();
        };
        const FirstUseFigures figures{.linked = now.linked - then.linked,
                                      .compiled = now.compiled - then.compiled,
                                      .new_signatures = now.signatures - then.signatures,
                                      .pipeline_ms = now.pipeline_ms - then.pipeline_ms,
                                      .textures = now.textures - then.textures,
                                      .texture_ms = ms(now.texture_time - then.texture_time),
                                      .texture_bytes = now.texture_bytes - then.texture_bytes};
        const PresentTimes::Time start = times.at[PresentTimes::start];
        std::optional<double> since_previous;
        if (previous_present_)
            since_previous = ms(start - *previous_present_);
        previous_present_ = start;
        return first_use_.frame_end(
            frame, activity_.in_fight() && counts.draws > AfterPresent::battle_draws,
            activity_.in_fight(), after_->battle_frames(), since_previous, figures);
    }

    PrepTotals prep_totals() const {
        const Replay& replay = static_cast<const Replay&>(*replay_);
        PrepTotals prep{.timed = true,
                        .textures_resolved = replay.texture_bindings().counters().resolved,
                        .textures_from_memo = replay.texture_bindings().counters().answered,
                        .shadow = settings_.replay.draws.shadow};
        if (const Draws* draws = replay.draws())
            std::ranges::copy(draws->counters().prep, prep.steps.begin());
        if (const DynamicState* dynamic = replay.dynamic_state()) {
            prep.dynamic_recorded = dynamic->counters().recorded;
            prep.dynamic_left_out = dynamic->counters().left_out;
        }
        if (const DescriptorBindings* sets = replay.descriptor_bindings()) {
            const DescriptorCounters& counts = sets->counters();
            prep.binds = counts.binds;
            prep.binds_left_out = counts.binds_left_out;
            prep.push_constants = counts.push_constants;
            prep.push_constants_left_out = counts.push_constants_left_out;
            prep.sets_pushed = counts.pushed;
            prep.buffer_sets = counts.buffer_sets;
            prep.texture_sets = counts.texture_sets;
            prep.texture_sets_reused = counts.texture_sets_reused;
            prep.template_writes = counts.template_writes;
            prep.slot_sets_reused = counts.reused_sets;
            prep.templates = counts.templates;
            prep.slot_sets = sets->slot_sets_allocated();
        }
        prep.watch = textures_->write_watch_timing();
        return prep;
    }

    RenderTotals render_totals() const {
        RenderTotals totals{.batch_replay = batch_replay_time_,
                            .gpu_wait = stream_->counters().fence_wait_time,
                            .present = present_time_,
                            .gpu_timing = settings_.frames.gpu_time,
                            .gpu_time = stream_->counters().gpu_time,
                            .gpu_time_samples = stream_->counters().gpu_time_samples,
                            .submissions = stream_->counters().submissions};
        const Replay& replay = static_cast<const Replay&>(*replay_);
        if (const Draws* draws = replay.draws()) {
            totals.draws = draws->counters().draws;
            totals.draws_left_out = draws->counters().skipped;
        }
        if (const Dispatches* dispatches = replay.dispatches())
            totals.dispatches = dispatches->counters().dispatches;
        totals.timeline = timeline_.totals();
        totals.split_submissions = replay.passes().counters().splits;
        totals.split = replay.passes().split();
        totals.game_fence_waits = game_fence_waits_.load(std::memory_order_relaxed);
        if (settings_.replay.draws.prep_time)
            totals.prep = prep_totals();
        const TextureCounters& textures = textures_->counters();
        totals.images = textures.images;
        totals.uploads = textures.uploads;
        totals.uploaded_bytes = textures.uploaded_bytes;
        totals.shader_modules = stages_->counts().made;
        const PipelineCounts pipelines = pipelines_->counts();
        totals.pipelines = pipelines.made + pipelines.linked + pipelines.compute;
        totals.holds = pipelines.stage_holds + pipelines.pipeline_holds + pipelines.waited;
        totals.hold_ms = pipelines.hold_ms;
        totals.longest_hold_ms = pipelines.longest_hold_ms;
        totals.ring_wraps = ring_->restarts();
        totals.ring_ranges = ring_->counters().puts;
        totals.ring_bytes = ring_->counters().put_bytes;
        if (const StageResources* resources = replay.resources())
            totals.ring_copies_reused = resources->counters().copies_reused;
        if (const KeptVertexBuffers* kept = replay.kept_buffers()) {
            const KeptBufferCounters& counts = kept->counters();
            totals.vertex_kept = true;
            totals.kept_served = counts.served;
            totals.kept_served_bytes = counts.served_bytes;
            totals.kept_streamed = counts.streamed;
            totals.kept_streamed_bytes = counts.streamed_bytes;
            totals.kept_short = counts.short_streams;
            totals.kept_short_bytes = counts.short_bytes;
            totals.kept_unwatched_streams = counts.unwatched_streams;
            totals.kept_unwatched_bytes = counts.unwatched_bytes;
            totals.kept_checked = counts.checked;
            totals.kept_regions_asked = counts.regions_asked;
            totals.kept_checked_by_page = counts.checked_by_page;
            totals.kept_found_written = counts.found_written;
            totals.kept_made = counts.made;
            totals.kept_made_bytes = counts.made_bytes;
            totals.kept_freed_written = counts.freed_written;
            totals.kept_freed_unused = counts.freed_unused;
            totals.kept_refused = counts.unwatched;
            totals.kept_refused_for_size = counts.refused_for_size;
            totals.kept_buffers = counts.kept;
            totals.kept_bytes = counts.kept_bytes;
        }
        const CoherenceCounters coherence = coherence_->counters();
        totals.compute_kept = settings_.coherence.keep != KeepMode::never;
        totals.compute_taken_from_kept = coherence.taken_from_kept;
        totals.compute_fills = coherence.fills;
        totals.compute_fill_bytes = coherence.fill_bytes;
        totals.compute_evicted = coherence.evicted;
        totals.compute_unwatched_takes = coherence.unwatched_takes;
        totals.compute_landings = coherence.landings;
        totals.compute_landed_bytes = coherence.landed_bytes;
        totals.sync_answers = coherence.sync_answers;
        totals.busy_sync_answers = coherence.busy_sync_answers;
        if (recorder_) {
            totals.second_recorder = true;
            totals.recorded_commands = recorder_->counters().ops;
            totals.recorder_drains = recorder_->counters().drains;
            totals.recorder_drains_waited = recorder_->counters().drains_waited;
        }
        if (indirect_counts_ && indirect_counts_->mode() != IndirectCountMode::cpu) {
            totals.gpu_counts = true;
            totals.count_passes = indirect_counts_->counters().passes;
            totals.count_records = indirect_counts_->counters().records;
            totals.count_refused = indirect_counts_->counters().refused;
        }
        const MemoryTotals memory = allocator_->totals();
        totals.memory_blocks = memory.blocks;
        totals.block_bytes = memory.block_bytes;
        totals.handed_out = memory.handed_out;
        totals.system_bytes = memory.system_bytes;
        totals.lost_bytes = memory.lost_bytes;
        return totals;
    }

    // FSR 3.1's passes are built in or not: without them no upscaler runs, and the scene is drawn
    // at the picture's scale. Every family falls back on FSR 3.1, so its passes decide.
    void choose_scene_scale() {
        const UpscalerChoice choice = UpscalerChoice::of(settings_.upscaler);
        if (choice.family == UpscalerFamily::off)
            return;
        fsr_texts_ = settings_.fsr_passes();
    }

    // The scene scale under the upscaler's ratio while FSR 3.1 can run, else the picture's.
    float scene_scale_of(float picture) const {
        const int quality = upscaler_quality(upscaler_mode_);
        if (!fsr_texts_ || !*fsr_texts_ || (fsr_ && fsr_->state() == -1))
            return picture;
        return scene_scale(picture, upscale_ratio(quality));
    }

    // Frame generation's picture without the HUD, which the draws fill; none without it.
    std::function<Image*()> hudless_image() {
        if (settings_.frame_generation == GenerationMode::off)
            return {};
        return [this] { return generated_ ? generated_->hudless() : nullptr; };
    }

    // Render-pass objects for the passes of the renderer's own, where the device draws with them.
    std::function<VkRenderPass(const RenderPassKey&)> render_pass_source() {
        if (!device_->caps().render_passes)
            return {};
        return [this](const RenderPassKey& key) { return pipelines_->render_pass(key); };
    }

    // The upscaler as the draws' bindings see it: running, and the width the game jitters for.
    UpscalerView upscaler_view() const {
        std::int32_t* width = settings_.upscaler_exports.render_width;
        return {
            .running = scene_watch_ && fsr_ && fsr_->state() != -1,
            .render_width = width ? std::atomic_ref(*width).load(std::memory_order_relaxed) : 0};
    }

    // The game is told its own render size until the upscaler runs.
    void start_upscaler() {
        const UpscalerChoice choice = UpscalerChoice::of(settings_.upscaler);
        std::optional<std::string> fsr_off;
        if (fsr_texts_ && !*fsr_texts_)
            fsr_off = fsr_texts_->error();
        settings_.upscaler_exports.publish(0, 0);
        core::console_write(choice.off_line(fsr_off));
        if (!fsr_texts_ || !*fsr_texts_)
            return;
        fsr_.emplace(
            *device_, *allocator_, *stream_, *compiler_,
            [texts = **fsr_texts_]() -> Result<FsrPassTexts> { return texts; },
            FsrSettings::from_environment(settings_.upscaler, settings_.sharpness),
            settings_.upscaler_exports);
        start_vendors(choice);
        // Turned off, it hands the scene back to the picture's scale.
        fsr_->on_off([this] {
            fsr_->retire_images();
            ResolutionScale scale = textures_->scale();
            if (scale.render == scale.output)
                return;
            scale.render = scale.output;
            textures_->rescale(scale);
            publish_look();
        });
        motion_pass_.emplace(MotionPassParts{.device = *device_,
                                             .compiler = *compiler_,
                                             .ring = *ring_,
                                             .null_buffer = null_buffer_,
                                             .cache = pipeline_cache_->handle(),
                                             .features = dynamic_features(*device_),
                                             .pairs = settings_.upscaler_exports.pairs,
                                             .render_pass = render_pass_source(),
                                             .framebuffers = &*framebuffers_},
                             settings_.motion);
        if (!motion_pass_->possible())
            motion_pass_.reset();
        else
            fsr_->on_object_motion(
                [this](VkCommandBuffer cmd, Image& motion, Image& depth, std::int64_t frame) {
                    return motion_pass_->draw(cmd, motion, depth,
                                              scene_watch_->detection().scene_depth(frame), frame);
                });
        scene_watch_.emplace(
            SceneWatchParts{.textures = *textures_,
                            .descriptors = front_->descriptors,
                            .fsr = *fsr_,
                            .classify = settings_.classify_effect,
                            .upscaler_on = true,
                            .hudless = hudless_image(),
                            .copy =
                                [this](Image& from, Image& to) {
                                    const VkCommandBuffer cmd = stream_->outside_pass();
                                    image_copy(cmd, *device_, from, to);
                                    to.change_layout(cmd, ImageLayout::general);
                                },
                            .hud_log = int(env::integer("KS_FG_HUDLOG").value_or(0)),
                            .motion = motion_pass_ ? &*motion_pass_ : nullptr,
                            .upper_left = [this] { return front_->modes.window_origin != 0; }});
    }

    // The vendors in FSR 3.1's run: the upscaler of an FSR 4 or DLSS mode, and the frame
    // generator's preparation. Each says once why it is off where its library is absent.
    void start_vendors(const UpscalerChoice& choice) {
        const VendorDevice vendor_device = VendorDevice::of(*device_, *stream_);
        amd_.emplace();
        if (Result<std::unique_ptr<VendorUpscaler>> vendor =
                open_vendor(choice.family, *amd_, vendor_device)) {
            vendor_ = *std::move(vendor);
            fsr_->use_vendor(vendor_.get());
        }
        if (settings_.frame_generation == GenerationMode::fsr) {
            amd_generation_.emplace(*amd_, vendor_device);
            fsr_->use_frame_generation(&*amd_generation_, [this] { return window_picture(); });
        } else if (settings_.frame_generation == GenerationMode::dlss) {
            auto* dlss = dynamic_cast<DlssUpscaler*>(vendor_.get());
            if (!dlss) {
                ngx_.emplace(vendor_device, DlssSettings::from_environment());
                dlss = &*ngx_;
            }
            dlss_generation_.emplace(*dlss, vendor_device);
        }
    }

    // The window picture as the present last made the generated picture for it.
    WindowPicture window_picture() const {
        Image* picture = generated_ ? generated_->picture() : nullptr;
        if (!picture)
            return {};
        const ImageInfo& info = picture->info();
        Image* hudless = generated_->hudless();
        return {.size = VkExtent2D{info.extent.width, info.extent.height},
                .format = info.format,
                .hudless = hudless
                               ? std::optional(vendor_image(*hudless, VK_IMAGE_ASPECT_COLOR_BIT))
                               : std::nullopt,
                .hud_allowed = settings_.generator_hud};
    }

    // The vendor's picture in between, from the frame's upscaler run.
    bool generate_picture(const GeneratorCall& call) {
        if (!fsr_)
            return false;
        const bool reset = call.missed_previous || fsr_->run_reset();
        const VendorImage window = vendor_image(call.window, VK_IMAGE_ASPECT_COLOR_BIT);
        const VendorImage picture = vendor_image(call.picture, VK_IMAGE_ASPECT_COLOR_BIT);
        if (amd_generation_)
            return amd_generation_->generate({.cmd = call.cmd,
                                              .window = window,
                                              .picture = picture,
                                              .reset = reset,
                                              .upscaler_frame = fsr_->run_frame()});
        Image* depth = fsr_->scene_depth();
        Image* motion = fsr_->image(fsr_image::motion_vectors);
        if (!dlss_generation_ || !depth || !motion)
            return false;
        depth->change_layout(call.cmd, ImageLayout::shader_read);
        motion->change_layout(call.cmd, ImageLayout::shader_read);
        const RunCamera& camera = fsr_->run_camera();
        const FsrSizes& sizes = fsr_->sizes();
        const bool made = dlss_generation_->generate(
            {.cmd = call.cmd,
             .window = window,
             .hudless = vendor_image(call.hudless, VK_IMAGE_ASPECT_COLOR_BIT),
             .picture = picture,
             .hud_allowed = settings_.generator_hud,
             .depth = vendor_image(*depth, VK_IMAGE_ASPECT_DEPTH_BIT),
             .motion = vendor_image(*motion, VK_IMAGE_ASPECT_COLOR_BIT),
             .render = sizes.render,
             .reset = reset,
             .jitter_px = {camera.jitter_px[0], camera.jitter_px[1]},
             .near = camera.near,
             .far = camera.far,
             .vertical_fov = camera.vertical_fov,
             .view_to_clip = camera.view_to_clip});
        motion->change_layout(call.cmd, ImageLayout::general);
        return made;
    }

    // The stall watchdog, the KS_STACKS_AT report and the deadline of the frame after a generated
    // picture.
    void start_watching() {
        stall_reporter_.emplace(
            StallReportSettings::beside_program(),
            StallSources{
                .progress = &progress_,
                .frames_shown = [this] { return swapchain_->counters().presented.load(); },
                .present_attempts = [this] { return progress_.presents.load(); },
                .not_presented = [this] { return swapchain_->counters().not_presented.load(); },
                .remade = [this] { return swapchain_->counters().remade.load(); },
                .minimised = [this] { return !surface_->client_size().has_area(); },
                .locks = {{"g_sh_lock (stage, pipeline and job tables)",
                           [this] { return &stages_->lock(); }},
                          {"g_gpl_lock (vertex-input / fragment-output libraries, "
                           "universal layout)",
                           [this]() -> const platform::OwnedMutex* {
                               const PipelineLibraries* libraries = pipelines_->libraries();
                               return libraries ? &libraries->parts_lock() : nullptr;
                           }}},
                .workers = [this] { return worker_state(); },
                .shader_worker = [this](platform::ThreadId thread) -> std::optional<unsigned> {
                    return scheduler_ ? scheduler_->worker_index(thread) : std::nullopt;
                },
                .more_lines = [this] { return wait_lines(); }});
        watchdog_.emplace(settings_.watchdog, *stall_reporter_);
        core::console_write(settings_.watchdog.start_line());
        stacks_at_.emplace(settings_.stacks_at, stall_reporter_->as_report());
        deadline_.emplace([this] { front_->nvn_post_present_late(); });
    }

    // The scheduler's counts are taken under its own lock, which no job holds.
    std::optional<WorkerState> worker_state() const {
        if (!scheduler_)
            return std::nullopt;
        const SchedulerCounts counts = scheduler_->counts();
        const ListCounts& fore = counts[JobList::foreground];
        const ListCounts& back = counts[JobList::background];
        const ListCounts& prep = counts[JobList::preparation];
        const PreparationView view = preparation_view();
        return WorkerState{.threads = static_cast<int>(scheduler_->workers()),
                           .foreground_queued = fore.queued,
                           .foreground_done = fore.done,
                           .background_queued = back.queued,
                           .background_done = back.done,
                           .preparation_queued = prep.queued,
                           .preparation_done = prep.done,
                           .preparation_running = counts.preparation_running,
                           .preparation_state = view.state,
                           .marked_start = preparation_ && preparation_->marker_found(),
                           .containers_read = view.containers_scanned,
                           .containers = view.containers_known,
                           .barrier_holds = barrier_ ? barrier_->holds_so_far() : 0,
                           .barrier_time_outs = barrier_ ? barrier_->time_outs_so_far() : 0,
                           .draw_holds = draw_holds_.load(std::memory_order_relaxed)};
    }

    std::string wait_lines() const {
        const std::vector<WaitRecords::Wait> waits = wait_records_.list();
        if (waits.empty())
            return "  waits of ours (stage / library / pipeline being made by another thread, "
                   "queues): none entered\n";
        std::string text;
        const auto now = WaitRecords::Clock::now();
        for (const WaitRecords::Wait& wait : waits) {
            const std::string name = platform::thread_name(wait.thread);
            text += core::string_printf(
                "  wait of ours: thread %lu (%s) in %s, line %d of nvn_vk_m4 / nvn_vk_draw, for "
                "%.1f s\n",
                static_cast<unsigned long>(wait.thread),
                name.empty() ? "host thread" : name.c_str(), wait.function ? wait.function : "?",
                static_cast<int>(wait.line),
                std::chrono::duration<double>(now - wait.start).count());
        }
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
        ResolutionScale scale = settings_.scale;
        scale.render = scene_scale_of(scale.output);
        textures_->set_scale(scale);
        if (scale.any())
            core::console_write(
                scale_start_lines(scale, largest_local_heap(device_->memory_properties())) +
                fmt::format("nvn_vk_scale: the picture is drawn at {:.3f} of the game's size (the "
                            "scene at {:.3f}), 16:9 targets {:.4f} as wide\n",
                            scale.output, scale.render, scale.wide));
        null_images_.emplace(*device_, *allocator_, *stream_);
        if (settings_.dump)
            pass_index_.emplace(*device_, *allocator_, *stream_, settings_.dump);
        auto written = [this](std::uint64_t address, std::uint64_t size) {
            replay_->guest_written(address, size);
        };
        counters_.emplace(*device_, *stream_, written);
        read_backs_.emplace(*device_, *allocator_, *stream_, written);
        coherence_gpu_.emplace(*device_, *allocator_, *stream_, settings_.coherence_gpu);
        coherence_.emplace(*coherence_gpu_, settings_.coherence);
        coherence_->on_guest_written(
            [this](GuestRange range) { replay_->guest_written(range.address, range.size); });
        coherence_->frame_source(nvn_frame_number);
        coherence_->write_epochs([this](GuestRange range) {
            return textures_->write_epochs().nvn_write_epoch(range.address, range.size);
        });
        coherence_->on_all_landed([this] { front_->compute_compare.nvn_compute_compare_flush(); });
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
        std::uint32_t layouts = 0;
        if (!dynamic_input) {
            const VertexLayoutTable::Loaded loaded = vertex_layouts_->load();
            layouts = loaded.layouts;
            if (loaded.damaged)
                core::buffered_printf("nvn_vk: %s is damaged after layout %ld: cut there\n",
                                      (cache_folder_->root / "vlayouts.bin").c_str(),
                                      static_cast<long>(layouts));
        }
        layouts_read_ = layouts;
        PipelineSettings pipeline_settings = PipelineSettings::from_environment(
            cache_folder_->root / "pipes.bin", settings_.skip_by_options);
        pipeline_settings.pairs =
            PairSettings::from_environment(device_->caps().dynamic_state3 && dynamic_input);
        pipeline_skip_ = pipeline_settings.skip;
        blind_prediction_ = pipeline_settings.pairs.blind;
        pipelines_.emplace(*device_, *stages_, pipeline_cache_->handle(),
                           PipelineFeatures::of(*device_), pipeline_settings, &*vertex_layouts_);
        start_workers(dynamic_input, layouts);
        start_cache_saver();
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
        // A draw that waits for a worker's stage: the workers at normal priority.
        pipelines_->set_wait_records(&wait_records_);
        const auto raise = [this] {
            if (front_->render_thread.is_current())
                scheduler_->raise_workers();
        };
        stages_->set_waits(&wait_records_, raise);
        if (PipelineLibraries* libraries = pipelines_->libraries())
            libraries->set_waiting(raise);
        ahead_.emplace(*stages_, *pipelines_, pipes_of_earlier_runs(known), scheduler_->workers());
        // The scaled variants of the fragment stages, made while the workers idle outside fights.
        scaled_variants_.emplace(*stages_, ScaledVariantSettings::from_environment(), [this] {
            return scheduler_->counts()[JobList::foreground].waiting == 0 && !activity_.near();
        });
        stages_->on_unscaled_fragment([this](const StageDesc& fragment, const DrawKey& key) {
            scaled_variants_->offer(fragment, key);
        });
        stages_->on_prepared([this](const Stage& stage, bool second) {
            return pipelines_->compile_and_release(stage, second);
        });
        scheduler_->start([this] { ahead_->work(); });
        pipelines_->set_worker_queue(scheduler_queue(*scheduler_));
        pipelines_->set_relink_queue([this](std::move_only_function<void()> job) {
            if (!scheduler_->closing())
                scheduler_->push(JobList::background, std::move(job));
        });
        const HandoverSettings handover = HandoverSettings::from_environment();
        auto workers = std::make_unique<ShaderWorkers>(
            *stages_, *scheduler_, handover, &wait_records_,
            [this](const Stage& stage) { pipelines_->compute_pipeline_ahead(stage); },
            [this](const Stage& vertex, const Stage* fragment) {
                pipelines_->prepare_libraries(vertex, fragment);
            });
        workers->set_pair_notes(
            {.program_made = [this](const MadeProgram& made) { pipelines_->program_made(made); },
             .fragment_only_made =
                 [this](const Stage& fragment) { pipelines_->fragment_only_made(fragment); }});
        pipelines_->set_hold_sources({.log = &workers->log(), .waiting = [this] {
                                          const SchedulerCounts counts = scheduler_->counts();
                                          const auto waiting = [&](JobList list) {
                                              return counts[list].queued - counts[list].done;
                                          };
                                          return std::pair(waiting(JobList::foreground),
                                                           waiting(JobList::background));
                                      }});
        handover_ = std::move(workers);
        KeyPrediction prediction = KeyPrediction::blend_in_key;
        if (device_->caps().dynamic_state3) {
            prediction = blind_prediction_ ? KeyPrediction::blind : KeyPrediction::off;
            if (env::integer("KS_VK_LOOKAHEAD").value_or(1) != 0) {
                if (!blind_prediction_)
                    prediction = KeyPrediction::look_ahead;
                const FormatSupport support = format_support(*device_, settings_.textures);
                const auto format_of = [support](const ViewedTexture& target) {
                    const nvn_texture& texture = *target.texture;
                    const std::uint32_t format = target.view.has(nvn_texture_view::sets_format)
                                                     ? target.view.format
                                                     : texture.description.format;
                    return TargetFormat{
                        vulkan_format(format, support).format,
                        static_cast<std::uint32_t>(std::max(texture.description.samples, 1))};
                };
                // Without dynamic vertex input the draw's vertex layout is in its key, built as
                // the draw builds it.
                PipelinePrediction::InputOf input_of;
                if (!dynamic_input)
                    input_of = [limit = device_->limits().maxVertexInputAttributeOffset](
                                   const LookaheadState& state) -> std::optional<VertexLayout> {
                        const std::span attributes(state.attributes.data(), state.attribute_count);
                        const VertexInputDescription input =
                            vertex_input_build(attributes, state.streams, state.vertex_buffer_bits,
                                               attribute_masks(attributes), limit);
                        if (input.unsupported_format != 0)
                            return std::nullopt;
                        return input.layout();
                    };
                prediction_.emplace(*pipelines_, format_of, std::move(input_of),
                                    dynamic_input ? nullptr : &*vertex_layouts_);
                lookahead_.emplace(front_->command_lists, *prediction_, dynamic_input);
            }
        }
        core::console_write(workers_start_line(ahead_->counts().listed, scheduler_->workers(),
                                               handover.handover, prediction));
        publish_look();
        start_sweep();
        if (handover.handover)
            start_container_index();
        else
            core::console_write(
                "nvn_vk_prep: the preparation of every container is off (KS_VK_HANDOVER=0)\n");
        start_warm_up();
    }

    // The driver's pipeline cache, and the preparation's marker once it finished wholly.
    // From the render thread, the exit path, or the store thread with KS_VK_PCSAVE=prep.
    void save_pipeline_cache(SaveCaller caller) {
        if (!cache_saver_)
            return;
        std::lock_guard hold(cache_save_lock_);
        const std::uint64_t made = pipelines_made();
        cache_saver_->note_creations(static_cast<std::int64_t>(made - pipelines_noted_));
        pipelines_noted_ = made;
        pipelines_at_save_ = made;
        std::error_code ignored;
        const bool marker_due = preparation_ && preparation_->marker_due() &&
                                !std::filesystem::exists(preparation_->settings().marker, ignored);
        PreparedCounts prepared;
        if (preparation_)
            prepared = {.containers = static_cast<std::int32_t>(
                            preparation_->counters().containers_scanned.load()),
                        .variations =
                            static_cast<std::int64_t>(preparation_->counters().variations.load())};
        (void)cache_saver_->save(caller, marker_due, prepared);
    }

    // After the pipeline cache and the preparation: the saver writes the marker.
    void start_cache_saver() {
        PipelineCacheSaver::Settings saving{
            .file = pipeline_cache_->file(),
            .always = env::text("KS_VK_PCSAVE") == "always",
            .moment = [this] { return SaveMoment{nvn_frame_number(), activity_.in_fight()}; },
            .probe = [this] { return read_out_probe(); }};
        if (preparation_)
            saving.marker = preparation_->settings().marker;
        cache_saver_.emplace(
            saving, [this](std::uint64_t hint) { return pipeline_cache_->read_out(hint); },
            [](std::string_view line) {
                core::console_write(std::string(line));
                core::stdout_buffer_flush();
            });
    }

    // KS_VK_PCSAVE=prep: a stage library made again and again from the same cache while the
    // preparation thread reads it out.
    std::unique_ptr<ReadOutProbe> read_out_probe() {
        PipelineLibraries* libraries = pipelines_->libraries();
        const Stage* stage = libraries ? libraries->library_made_from_record() : nullptr;
        if (!stage)
            return nullptr;
        return std::make_unique<ReadOutProbe>(
            [libraries, stage] { (void)libraries->compile_and_release(*stage, false); });
    }

    std::uint64_t pipelines_made() const {
        const PipelineCounts counts = pipelines_->counts();
        return counts.made + counts.linked + counts.compute;
    }

    PreparationView preparation_view() const {
        if (!preparation_)
            return {.state = static_cast<int>(PreparationState::none)};
        const PreparationCounters& c = preparation_->counters();
        return {.state = c.state.load(),
                .percent = c.percent.load(),
                .jobs_done = c.jobs_done.load(),
                .jobs_known = c.jobs_known.load(),
                .containers_known = c.containers_known.load(),
                .containers_scanned = c.containers_scanned.load()};
    }

    // The first-run preparation screen, over the present job's picture shown again.
    void start_screen(PresentJob& job) {
        const VkPhysicalDeviceProperties& gpu = device_->properties();
        const std::string title = splash_title(gpu.deviceName, device_->facts().driver_info);
        const ScreenFacts facts{.mode = settings_.prepare_mode,
                                .store = preparation_.has_value(),
                                .marker_found = preparation_ && preparation_->marker_found(),
                                .test_limit = preparation_ && preparation_->settings().limit,
                                .live_picture = true};
        PreparationScreenHooks hooks{
            .view = [this] { return preparation_view(); },
            .show = [&job](float fraction) { job.show_again(fraction, true); },
            .splash_set =
                [title](const SplashFigures& figures, bool first_phase) {
                    display::overlay_splash_set(static_cast<float>(figures.percent),
                                                static_cast<int>(figures.done),
                                                static_cast<int>(figures.estimated),
                                                figures.seconds_left, first_phase, title);
                },
            .splash_clear = [] { display::overlay_splash_clear(); },
            .stopped = [this] { return scheduler_->closing(); },
            .preparation_first =
                [this](bool first) {
                    scheduler_->set_climate(first ? Climate::loading_hold : Climate::calm);
                },
            .sleep = [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }};
        screen_.emplace(facts, scheduler_->workers(),
                        preparation_ ? preparation_->settings().marker.filename().string() : "",
                        std::move(hooks));
    }

    // The pipelines that earlier runs listed, to be made ahead; none with KS_VK_PREWARM=0.
    std::vector<PipeRecord> pipes_of_earlier_runs(const LayoutKnown& known) const {
        if (env::integer("KS_VK_PREWARM") == 0) {
            core::console_write(
                "nvn_vk: KS_VK_PREWARM=0: the pipeline list of earlier runs is not read\n");
            return {};
        }
        const Path pipes = cache_folder_->root / "pipes.bin";
        std::error_code error;
        if (!std::filesystem::exists(pipes, error))
            core::buffered_printf(
                "nvn_vk: no %s: a first run on this PC; stages and pipelines are made when the "
                "game hands its programs over\n",
                pipes.c_str());
        return read_pipes(pipes, known);
    }

    // What follows the activity gate.
    void frame_presented(std::int64_t frame) {
        const bool near = activity_.near();
        pipelines_->frame_presented(near, frame, activity_.in_fight());
        if (auto* workers = dynamic_cast<ShaderWorkers*>(handover_.get()))
            workers->set_climate(near ? Climate::near_fight : Climate::calm);
        publish_look();
    }

    // What the fragment stages take from the running renderer: the scale, the film grain and the
    // HDR headroom of the present just made, for the next frame's draws.
    void publish_look() {
        const std::shared_ptr<const options::gfx_options> live = options::gfx_options_published();
        const bool film_grain = live ? live->film_grain : options::gfx_options_get().film_grain;
        const auto* job = static_cast<const PresentJob*>(presenter_.get());
        const StageLook look{.scaled = textures_->scale().any(),
                             .film_grain_off = !film_grain,
                             .tone_map = static_cast<std::uint32_t>(job ? job->hdr_headroom() : 0)};
        if (look_published_ && look == look_)
            return;
        look_published_ = true;
        look_ = look;
        pipelines_->set_look(look);
        if (auto* workers = dynamic_cast<ShaderWorkers*>(handover_.get()))
            workers->set_look(look);
    }

    std::string shader_statistics_text() const {
        ShaderStatistics statistics{.dynamic_vertex_input = device_->caps().vertex_input_dynamic,
                                    .layouts = vertex_layouts_->count(),
                                    .layouts_read = layouts_read_,
                                    .layouts_new = vertex_layouts_->entered(),
                                    .layout_lookups = vertex_layouts_->lookups(),
                                    .pipelines = pipelines_->counts(),
                                    .mode = pipelines_->features().libraries,
                                    .libraries = pipelines_->library_counts(),
                                    .skip_mode = pipeline_skip_,
                                    .stages = stages_->counts(),
                                    .ahead = ahead_ ? ahead_->counts() : AheadCounts{}};
        if (prediction_) {
            statistics.predicted = prediction_->counts().sent_ahead;
            statistics.predicted_not_made = prediction_->counts().stages_not_made;
            statistics.lookahead_ms =
                std::chrono::duration<double, std::milli>(lookahead_->counters().time).count();
        }
        const SkipCounts skips = pipelines_->skip_counts();
        statistics.draws_left_out = skips.draws;
        statistics.frames_left_out = skips.frames;
        statistics.left_out_for_stage = skips.for_stage;
        statistics.left_out_for_pipeline = skips.for_pipeline;
        if (auto* workers = dynamic_cast<const ShaderWorkers*>(handover_.get()))
            statistics.handover = workers->counts();
        if (warm_)
            statistics.warm = warm_->counts();
        if (scheduler_)
            statistics.background = scheduler_->counts()[JobList::background];
        const auto ms = [](std::chrono::milliseconds span) {
            return static_cast<double>(span.count());
        };
        if (preparation_) {
            const PreparationState state = preparation_->counters().current();
            if (state == PreparationState::preparing || state == PreparationState::finished)
                statistics.preparation = PreparationExit{
                    .report = preparation_->report_line(state == PreparationState::finished
                                                            ? "report (finished)"
                                                            : "report (NOT finished)"),
                    .fight_frames = preparation_->fight_frames_while_running(),
                    .workers_raised = scheduler_ ? scheduler_->counts().raised : 0,
                    .container_waits = barrier_ ? barrier_->counters().container_waits : 0,
                    .container_ms = barrier_ ? ms(barrier_->counters().container_time) : 0};
        }
        if (barrier_) {
            const LoadingBarrierCounters& held = barrier_->counters();
            statistics.barrier = {.held = held.held,
                                  .ms = ms(held.total),
                                  .longest_ms = ms(held.longest),
                                  .time_outs = held.time_outs,
                                  .shown_again = held.shown_again,
                                  .thin_bar_frames = thin_bar_frames_};
        }
        const Replay& replay = static_cast<const Replay&>(*replay_);
        const CopyCounters& copies = replay.copies().counters();
        statistics.read_backs = {.recorded = copies.linear_read_backs,
                                 .other_kind = copies.linear_unfit,
                                 .over_limit = copies.read_back_submits};
        if (read_backs_) {
            const LinearReadBackCounters& landed = read_backs_->counters();
            statistics.read_backs.landed = landed.landed;
            statistics.read_backs.landed_bytes = landed.landed_bytes;
            statistics.read_backs.ms =
                std::chrono::duration<double, std::milli>(landed.time).count();
            statistics.read_backs.dropped = landed.skipped;
        }
        statistics.targets = replay.passes().target_rows().rows();
        if (const DescriptorBindings* sets = replay.descriptor_bindings())
            statistics.texture_sets = {.reused = sets->counters().texture_sets_reused,
                                       .collisions = sets->counters().texture_set_collisions};
        if (const StageResources* resources = replay.resources())
            statistics.texture_sets.dummies = resources->counters().view_mismatches;
        return shader_statistics(statistics);
    }

    // KS_VK_WARM, where pipelines are made whole: the cached fragment stages compiled ahead, after
    // the preparation of the store.
    void start_warm_up() {
        const VkPhysicalDeviceProperties& gpu = device_->properties();
        const Path marker = cache_folder_->root / warm_marker_name({.scaled = settings_.scaled,
                                                                    .vendor = gpu.vendorID,
                                                                    .device = gpu.deviceID,
                                                                    .driver = gpu.driverVersion});
        warm_.emplace(*device_, *compiler_, *pipelines_,
                      WarmUpSettings::from_environment(cache_folder_->root, marker),
                      [](const std::string& line) { core::console_write(line); });
        if (!warm_->due())
            return;
        warm_thread_ = LimitedThread([this](std::stop_token stop) {
            platform::set_thread_priority(platform::current_thread_id(),
                                          platform::Priority::lowest);
            warm_->run([this, &stop] { return stop.stop_requested() || scheduler_->closing(); },
                       [this] {
                           if (!preparation_)
                               return false;
                           const PreparationState state = preparation_->counters().current();
                           return state != PreparationState::finished &&
                                  state != PreparationState::none;
                       });
        });
    }

    // KS_VK_SWEEP_LOG: the diagnostic look for containers in memory, every two seconds.
    void start_sweep() {
        if (env::integer("KS_VK_SWEEP_LOG").value_or(0) == 0)
            return;
        constexpr std::uint64_t image_block = 256ull << 20;
        sweep_ = std::jthread([this](std::stop_token stop) {
            MemorySweep sweep({.image_start = core::image_base, .image_size = image_block},
                              [](const std::string& line) { core::console_write(line); });
            sweep.run(stop, [this] { return SweepMoment{activity_.frame(), activity_.near()}; });
        });
    }

    // The store's index is built on a thread of its own; a program handed over after it is ready
    // announces its container.
    void start_container_index() {
        const Path store = store_folder(env::text("KS_VK_CONTAINERS"));
        const Path late_list = cache_folder_->root / "late_containers.txt";
        if (env::integer("KS_VK_PREP").value_or(1) == 0) {
            core::console_write(
                "nvn_vk_prep: the preparation of every container is off (KS_VK_PREP=0)\n");
        } else {
            const VkPhysicalDeviceProperties& gpu = device_->properties();
            const Path marker =
                cache_folder_->root /
                preparation_marker_name(settings_.scaled,
                                        pipelines_->features().libraries == LibraryMode::stages,
                                        gpu.vendorID, gpu.deviceID, gpu.driverVersion);
            // A store of another version of the game's data is emptied before it is read.
            const StoreCheck check = check_store_source(
                store,
                store_fingerprint(env::non_empty("KS_ROMFS").value_or("../romfs"),
                                  orrin::render::main_archive_name),
                marker);
            if (check.stale)
                core::console_write(check.line);
            StorePreparationSettings prep =
                StorePreparationSettings::from_environment(store, marker, late_list);
            prep.scaled = settings_.scaled;
            const SchedulerSettings& workers = scheduler_->settings();
            prep.workers = workers.preparation_workers;
            prep.workers_in_fight = workers.preparation_in_fight;
            PreparationHooks hooks{
                .moment =
                    [this] {
                        return PreparationMoment{
                            .frame = activity_.frame(),
                            .in_fight = activity_.in_fight(),
                            .fight_frames = static_cast<std::uint64_t>(activity_.fight_frames())};
                    },
                .stage_libraries =
                    [this] {
                        const std::optional<LibraryCounts> counts = pipelines_->library_counts();
                        return counts ? counts->stage_libraries : 0;
                    },
                .save = [this] { save_pipeline_cache(SaveCaller::preparation); },
                .kept_made =
                    [this](const Stage& vertex, const Stage* fragment) {
                        pipelines_->prepare_libraries(vertex, fragment);
                    },
                .queued =
                    [this](const ScannedProgram& program) {
                        if (auto* workers = dynamic_cast<ShaderWorkers*>(handover_.get()))
                            workers->note_queued(program, HandoverSource::preparation);
                    }};
            preparation_.emplace(*stages_, *scheduler_, std::move(prep), std::move(hooks));
            if (preparation_->marker_found())
                core::buffered_printf(
                    "nvn_vk_prep: every container of the game's data was prepared for this GPU "
                    "and driver by an earlier run (%s): only the %d container(s) kept in memory "
                    "are made again, from their records (KS_VK_PREP=2 does everything again)\n",
                    marker.filename().string().c_str(),
                    static_cast<int>(preparation_->settings().keep));
        }
        indexer_ = LimitedThread([this, store, late_list](std::stop_token stop) {
            const auto start = std::chrono::steady_clock::now();
            std::shared_ptr<ContainerIndex> index = ContainerIndex::build(
                store, [this](const StageDesc& desc) { return stages_->stage_key(desc); });
            const auto prepare = [this, &stop] {
                if (preparation_)
                    preparation_->run([&stop] { return stop.stop_requested(); });
            };
            if (!index && !list_store(store).empty()) {
                prepare();  // DAT files only: nothing to index, every entry to prepare
                return;
            }
            if (!index) {
                core::buffered_printf(
                    "nvn_vk_prep: NO PREPARATION: no *.bnsh / *.dat file in %s and none could be "
                    "made from the game's data. A container the game hands over inside a fight "
                    "will be translated and compiled at its draws.\n",
                    store.string().c_str());
                if (preparation_)
                    preparation_->counters().state = static_cast<int>(PreparationState::none);
                return;
            }
            const ContainerIndexCounts counts = index->counts();
            core::buffered_printf(
                "nvn_vk_prep: index of the game's containers ready %.1f s after the start of the "
                "preparation (frame %lld): %d files, %lld MB, %lld (variation, file) entries, %lld "
                "of them a variation that another file holds too\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                0ll, static_cast<int>(counts.files), static_cast<long long>(counts.bytes >> 20),
                static_cast<long long>(counts.entries), static_cast<long long>(counts.shared));
            if (auto* workers = dynamic_cast<ShaderWorkers*>(handover_.get()))
                workers->set_container_index(std::move(index), late_list);
            prepare();
        });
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
    int upscaler_mode_ = settings_.upscaler;  // the running family's quality, as the panel set it
    ValidationLog validation_;
    gfx::Device* front_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> shut_down_ = false;
    bool validating_ = false;    // the layer is on: asked for, and installed
    bool left_running_ = false;  // threads of the shutdown that did not stop still use the parts

    // Made by start, in this order; destroyed by shutdown in the other.
    std::unique_ptr<Device> device_;
    std::optional<SyncWaker> waker_;  // listens to the stream, so goes after it
    BatchTimeline timeline_;          // so does this
    std::atomic<std::uint64_t> game_fence_waits_ = 0;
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
    std::optional<float> pending_scale_;  // the options' resolution scale, for the next frame
    std::mutex window_size_lock_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size_;  // of the game's window
    std::pair<int, int> screen_size_{1280, 720};  // the game's window texture, as last told
    std::optional<NullImages> null_images_;
    std::optional<PassIndex> pass_index_;  // with KS_VK_DUMPTEX
    std::optional<CounterReports> counters_;
    std::optional<VulkanCoherenceGpu> coherence_gpu_;
    std::optional<Coherence> coherence_;
    std::optional<LinearReadBacks> read_backs_;
    VkSampler default_sampler_ = VK_NULL_HANDLE;
    std::optional<CacheFolder> cache_folder_;
    std::unique_ptr<ShaderCompiler> compiler_;
    std::optional<PipelineCache> pipeline_cache_;
    std::optional<PipelineCacheSaver> cache_saver_;  // writes what pipeline_cache_ reads out
    std::optional<IndirectCountPass> indirect_counts_;
    std::optional<StageTable> stages_;
    std::optional<VertexLayoutTable> vertex_layouts_;
    std::optional<PipelineTable> pipelines_;
    StageLook look_;  // as the stage tables were last told
    bool look_published_ = false;
    WaitRecords wait_records_;
    std::uint64_t thin_bar_frames_ = 0;  // frames shown with the preparation's thin bar
    std::optional<Scheduler> scheduler_;
    std::optional<PipelinesAhead> ahead_;
    std::optional<StorePreparation> preparation_;  // with the store thread
    LimitedThread indexer_;       // builds the store's index once, then prepares the store
    std::optional<WarmUp> warm_;  // KS_VK_WARM
    LimitedThread warm_thread_;
    std::optional<PreparationScreen> screen_;
    std::optional<PipelinePrediction> prediction_;
    std::optional<LookaheadScan> lookahead_;
    LookaheadState lookahead_state_;
    ActivityGate activity_{settings_.profile->fight_near_frames};  // moved on by the render thread
    // Makes stages of the table's while the scheduler and the fight clock say the game is idle.
    std::optional<ScaledVariants> scaled_variants_;
    std::jthread sweep_;  // KS_VK_SWEEP_LOG
    std::uint32_t layouts_read_ = 0;
    bool pipeline_skip_ = false;
    bool blind_prediction_ = false;  // KS_VK_PREDICT
    // The game's draw rules, which change nothing while the screen is 16:9.
    ProfileHooks hooks_{*settings_.profile, settings_.scale.wide, settings_.hud_area};
    std::unique_ptr<Replayer> replay_;
    NotingOverlaySource overlay_source_;
    std::optional<OverlayPass> overlays_;
    std::optional<PanelCapture> panel_capture_;
    std::optional<SettingsJob> settings_job_;
    std::optional<Screenshots> screenshots_;
    std::optional<AfterPresent> after_{std::in_place, AfterPresentSettings::from_environment(),
                                       activity_};
    FightFrames fights_;
    FrameCounts frame_counts_;  // of the frame being presented
    // What the renderer made and did by the last frame the flash detector saw.
    struct FlashWork {
        std::uint64_t uploads = 0, linked = 0, holds = 0, pipelines = 0, modules = 0, images = 0;
    } flash_work_;
    std::optional<SchedulerWork> queued_work_;
    std::atomic<std::uint64_t> pipelines_at_save_ = 0;  // made when the cache was saved last
    std::uint64_t pipelines_noted_ = 0;                 // told to the saver; under the lock below
    std::mutex cache_save_lock_;
    std::optional<LoadingBarrier> barrier_;
    std::optional<TexturesAhead> textures_ahead_;
    PeriodicReports reports_{PeriodicReportSettings::from_environment()};
    FirstUse first_use_{FirstUseSettings::from_environment()};
    FirstUseCounts first_use_seen_;
    std::optional<PresentTimes::Time> previous_present_;
    std::chrono::nanoseconds batch_replay_time_{}, present_time_{};
    std::uint64_t left_out_seen_ = 0;            // draws skip mode left out, at the last present
    std::atomic<std::uint64_t> draw_holds_ = 0;  // at the last present
    std::optional<FlashDetector> flash_;
    std::optional<HdrOutput> hdr_;
    std::optional<HdrPass> hdr_pass_;
    std::optional<HdrShot> hdr_shot_;
    PresentProgress progress_;
    CheckpointRing checkpoints_;  // the draw code's markers, with KS_VK_CHECKPOINTS
    std::optional<StallReporter> stall_reporter_;
    std::optional<Watchdog> watchdog_;
    std::optional<DelayedStallReport> stacks_at_;
    std::optional<PresentDeadline> deadline_;
    std::optional<Result<FsrPassTexts>> fsr_texts_;  // asked for while an upscaler mode is on
    std::optional<FsrUpscaler> fsr_;
    std::optional<AmdRuntime> amd_;
    std::unique_ptr<VendorUpscaler> vendor_;  // FSR 4 or DLSS in FSR 3.1's place
    std::optional<DlssUpscaler> ngx_;         // NGX for DLSS frame generation without DLSS
    std::optional<FrameGeneration> amd_generation_;
    std::optional<DlssFrameGeneration> dlss_generation_;
    std::optional<MotionPass> motion_pass_;  // object motion vectors, while they are possible
    std::optional<SceneWatch> scene_watch_;
    std::optional<GeneratedPicture> generated_;
    std::uint64_t deadline_arms_ = 0;  // kept past the deadline's end for the exit line
    // A generated picture went out: its frame follows half a frame interval later.
    DisplayPacing pacing_{[this] {
        if (!deadline_)
            return;
        if (generated_)
            deadline_->set_delay(generated_->half());
        deadline_->arm();
        ++deadline_arms_;
    }};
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
    settings.overlay = OverlayPassSettings::from_environment();
    settings.self_test = static_cast<int>(env::integer("KS_VK_SELFTEST").value_or(0));
    settings.second_recorder = env::integer("KS_VK_REC").value_or(0) != 0;
    settings.finish_waits = env::integer("KS_VK_FINISH_WAIT").value_or(0) != 0;
    settings.cache = env::text("KS_VK_CACHE");
    settings.memory = MemorySettings::from_environment();
    settings.coherence = CoherenceSettings::from_environment();
    settings.coherence_gpu = CoherenceGpuSettings::from_environment();
    settings.indirect_count = static_cast<int>(env::integer("KS_VK_GPUCOUNT").value_or(1));
    settings.textures = TextureSettings::from_environment(options.bc7_textures);
    settings.scale = resolution_scale_of(options.resolution_scale);
    if (const auto file = env::non_empty("KS_GPUTIMES"))
        settings.gpu_times_file = Path(*file);
    settings.replay = ReplaySettings::from_environment();
    settings.replay.passes.target_rate = options.frame_rate;
    settings.upscaler = options.upscaler;
    settings.motion = MotionPassSettings::from_environment();
    settings.sharpness = options.sharpness;
    settings.frame_generation = generation_mode(options.frame_generation, env::text("KS_FRAMEGEN"));
    settings.hud_shot = env::integer("KS_FG_HUDSHOT");
    settings.generator_hud = env::integer("KS_FG_HUD")
                                 .transform([](std::int64_t v) { return v != 0; })
                                 .value_or(options.frame_generation_hud);
    settings.skip_by_options = options.shader_wait == options::ShaderWait::skip;
    settings.watchdog = WatchdogSettings::from_environment();
    settings.shots = ShotSettings::from_environment();
    settings.flash = FlashSettings::from_environment();
    settings.dump = DumpSettings::from_environment();
    settings.hdr = HdrSettings::from_options(options);
    settings.stacks_at = DelayedStallReportSettings::from_environment();
    settings.prepare_mode = vk::prepare_mode(env::text("KS_VK_PREPARE"), options.shader_prepare);
    // As the draws see it (KS_VK_SCALE and the wide-screen factor too), so that the stages
    // prepared ahead are the ones the draws look up.
    settings.scaled = settings.scale.any();
    settings.hud_area = hud_area_value(options.hud_area);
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
