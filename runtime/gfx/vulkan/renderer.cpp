/*
 * Runs the life of the Vulkan renderer: it builds the parts, replays the game's command batches,
 * presents, serves syncs and texel transfers, and takes the parts down again. The parts sit in
 * `p_` and reach each other by reference and through callbacks that capture `this`, so the order
 * of making and of destroying them matters. `ready_` is the gate for drawing and presenting, which
 * do nothing before the start is through or once the shutdown has begun. In between, before_job
 * collects what the GPU finished, submit_commands replays a batch, and present_texture shows the
 * picture and then applies a waiting change of scale.
 */
#include "gfx/vulkan/renderer.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "base/env.h"
#include "core/exit.h"
#include "core/guest.h"
#include "core/trace.h"
#include "display/display.h"
#include "gfx/common/limited_log.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/diagnostics/self_test.h"
#include "gfx/vulkan/diagnostics/shutdown_lines.h"
#include "gfx/vulkan/present/preparation_hold.h"
#include "gfx/vulkan/present/window_surface.h"
#include "gfx/vulkan/renderer_figures.h"
#include "gfx/vulkan/upscale/modes.h"
#include "gfx/vulkan/vulkan_renderer.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {
namespace {

// The largest heap of the device's own memory.
std::uint64_t largest_local_heap(const VkPhysicalDeviceMemoryProperties& memory) {
    // Heaps are compared, not added up: with device-local heaps of 8 GB and 256 MB the answer is 8
    // GB. It stays 0 if no heap carries the flag.
    std::uint64_t largest = 0;
    for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            largest = std::max<std::uint64_t>(largest, memory.memoryHeaps[i].size);
    return largest;
}

UpscalerControlSettings upscaler_settings(const RendererSettings& settings) {
    return {.mode = settings.upscaler,
            .sharpness = settings.sharpness,
            .frame_generation = settings.frame_generation,
            .generator_hud = settings.generator_hud,
            .fsr_passes = settings.fsr_passes,
            .classify = settings.classify_effect,
            .motion = settings.motion,
            .exports = settings.upscaler_exports};
}

}  // namespace

VulkanRenderer::VulkanRenderer(std::unique_ptr<SurfaceSource> surface, RendererSettings settings)
    : surface_(std::move(surface)), settings_(std::move(settings)) {
    // Reads the member, as the parameter of nearly the same name has been moved from by now. The
    // profile must not be null.
    choose_known_shaders(settings_.profile->known_shaders);
}

Result<> VulkanRenderer::start(gfx::Device& front) {
    // Kept as a plain pointer and used by the callbacks made during the start, so the front must
    // outlive the renderer's work.
    front_ = &front;
    p_.device = Device::create(settings_.device, *surface_, validation_);
    validating_ = p_.device->validation();
    // The report reads the device and the checkpoints through `this`. It is therefore set only
    // once the device exists, and shutdown puts an empty one in its place just before the device
    // goes.
    set_gpu_failure_report([this](VkResult result) {
        const Device& device = *p_.device;
        if (result == VK_ERROR_DEVICE_LOST)
            core::console_write(
                device_fault_report(device.calls(), device.handle(), device.caps().device_fault));
        if (device.caps().checkpoints)
            core::console_write(checkpoint_report(device.calls(), device.queue(), p_.checkpoints));
        // Flushed at once, so that the lines are out even if the process ends over this failure.
        core::stdout_buffer_flush();
    });
    p_.stream.emplace(*p_.device, settings_.frames);
    if (settings_.second_recorder) {
        // The stream gets the address of this recorder, which is why destroy_parts drops the
        // stream before the recorder.
        p_.recorder.emplace(vulkan_executor(p_.device->calls()));
        p_.stream->set_recorder(&*p_.recorder);
        core::console_write(
            "nvn_vk_rec: KS_VK_REC=1 (test): the per-draw Vulkan commands are "
            "recorded by a second thread\n");
    }
    p_.swapchain.emplace(*p_.device, settings_.present);
    p_.waker.emplace(front);
    p_.stream->add_listener(*p_.waker);
    p_.stream->add_listener(p_.timeline);
    // Vulkan allows no swapchain with a side of 0, so a window that starts without an area gets
    // none here.
    if (surface_->client_size().has_area())
        p_.swapchain->create();
    core::console_write(p_.swapchain->description());
    // The upscaler's family decides the scene's scale, which the images are made at.
    p_.upscaler.emplace(upscaler_settings(settings_));
    p_.upscaler->check_device(*p_.device);
    start_drawing();
    // The upscaler is constructed before start_drawing, which asks it for the scene's scale, but
    // can start only after it, since it takes the allocator, the ring, the compiler and the
    // textures made there. Hence the two steps.
    start_upscaler();
    start_replay();
    start_present();
    start_watching();
    // Set before the self test, which ends through shutdown: that returns at once while this is
    // false, and nothing would be destroyed.
    ready_ = true;
    core::stdout_buffer_flush();
    if (settings_.self_test > 0)
        run_self_test();
    return {};
}

// The second part of the start: what every frame needs, and the caches of earlier runs.
void VulkanRenderer::start_drawing() {
    const Device& device = *p_.device;
    core::buffered_printf(
        "nvn_vk: descriptors: buffers (set 0) %s, textures (set 1) one set per distinct "
        "binding list per command buffer\n",
        device.caps().push_descriptors ? "pushed (VK_KHR_push_descriptor)"
                                       : "one allocated set per draw");
    p_.descriptors.emplace(device, *p_.stream);
    p_.pass_times.emplace(device, *p_.stream, settings_.frames.pass_time);
    p_.allocator.emplace(device, settings_.memory);
    // A ring size of 0 in the settings stands for the default size.
    p_.ring.emplace(device, *p_.allocator, *p_.stream,
                    settings_.ring_bytes != 0 ? settings_.ring_bytes : StreamRing::default_size);
    p_.null_buffer = make_null_buffer(device, *p_.allocator);
    p_.framebuffers.emplace(device);
    p_.textures.emplace(device, *p_.allocator, *p_.stream, *p_.ring, *p_.framebuffers,
                        settings_.textures);
    p_.textures->know_window_textures([this](const nvn_texture* texture) {
        return front_->markers.nvn_is_window_texture(texture);
    });
    ResolutionScale scale = settings_.scale;
    // The scene may be drawn at another scale than the whole picture. The textures are given both
    // before the game's first image is made; a later change has to go through rescale, which makes
    // the images again.
    scale.render = p_.upscaler->scene_scale_of(scale.output);
    p_.textures->set_scale(scale);
    if (scale.any())
        core::console_write(
            scale_start_lines(scale, largest_local_heap(device.memory_properties())) +
            fmt::format("nvn_vk_scale: the picture is drawn at {:.3f} of the game's size (the "
                        "scene at {:.3f}), 16:9 targets {:.4f} as wide\n",
                        scale.output, scale.render, scale.wide));
    p_.null_images.emplace(device, *p_.allocator, *p_.stream);
    if (settings_.dump)
        p_.pass_index.emplace(device, *p_.allocator, *p_.stream, settings_.dump);
    // Shared by the counters and the read-backs to tell the replay which guest memory has new
    // contents. The replay does not exist yet at this point: it is looked up at the call, so no
    // write may be reported before start_replay has run.
    auto written = [this](std::uint64_t address, std::uint64_t size) {
        p_.replay->guest_written(address, size);
    };
    p_.counters.emplace(device, *p_.stream, written);
    p_.read_backs.emplace(device, *p_.allocator, *p_.stream, written);
    p_.coherence_gpu.emplace(device, *p_.allocator, *p_.stream, settings_.coherence_gpu);
    p_.coherence.emplace(*p_.coherence_gpu, settings_.coherence);
    // The callback holds its own copy of the front's pointer, while the coherence is held by
    // reference. The listener must therefore leave the stream and go before the coherence does, as
    // destroy_parts has it.
    p_.copy_landing.emplace(*p_.coherence,
                            [front = front_] { front->render_thread.nvn_wake_sync_pollers(); });
    p_.stream->add_listener(*p_.copy_landing);
    p_.coherence->on_guest_written(
        [this](GuestRange range) { p_.replay->guest_written(range.address, range.size); });
    p_.coherence->frame_source(nvn_frame_number);
    p_.coherence->write_epochs([this](GuestRange range) {
        return p_.textures->write_epochs().nvn_write_epoch(range.address, range.size);
    });
    p_.coherence->on_all_landed([this] { front_->compute_compare.nvn_compute_compare_flush(); });
    p_.ring->on_restart([this] { p_.coherence->restart(); });
    // The waits get the replay and the waking of the pollers as callbacks. The replay is made
    // later, in start_replay, so it is looked up when a wait needs it.
    p_.syncs.emplace(
        SyncWaitParts{.coherence = *p_.coherence,
                      .stream = *p_.stream,
                      .poll_replay = [this] { p_.replay->poll(); },
                      .wake_pollers = [this] { front_->render_thread.nvn_wake_sync_pollers(); }});
    p_.stream->wait_all();
    p_.cache_folder = CacheFolder::open(settings_.cache);
    auto compiler = ShaderCompiler::load();
    // There is no fallback: the stages, the upscaler and the indirect counts are all built on the
    // compiler, so the start ends here without it.
    if (!compiler)
        fatal(ShaderCompiler::file_name() +
              " cannot be loaded (the build puts it beside the program): " + compiler.error());
    p_.compiler = *std::move(compiler);
    p_.pipeline_cache.emplace(device, *p_.cache_folder);
    const Path& root = p_.cache_folder->root;
    p_.compiler->keep_spirv_in(root);
    p_.stages.emplace(device, *p_.compiler,
                      StageKeySettings::from_environment(device.facts().subgroup_stages),
                      StageTableSettings::from_environment(root, false));
    p_.vertex_layouts.emplace(root / "vlayouts.bin");
    const bool dynamic_input = device.caps().vertex_input_dynamic;
    std::uint32_t layouts = 0;
    // With dynamic vertex input the layout is no part of a pipeline's key, so the file is not read
    // and the count stays 0. Otherwise the layouts of earlier runs are loaded before the pipelines
    // and the shader work that use them are made. A damaged file does not stop the start: the
    // layouts before the break still count.
    if (!dynamic_input) {
        const VertexLayoutTable::Loaded loaded = p_.vertex_layouts->load();
        layouts = loaded.layouts;
        if (loaded.damaged)
            core::buffered_printf("nvn_vk: %s is damaged after layout %ld: cut there\n",
                                  root / "vlayouts.bin", static_cast<long>(layouts));
    }
    tallies_.layouts_read = layouts;
    PipelineSettings pipeline_settings =
        PipelineSettings::from_environment(root / "pipes.bin", settings_.skip_by_options);
    // Keys are guessed ahead wherever the look-ahead can build them: with extended dynamic state
    // 3, the vertex layout entering the key where vertex input is not dynamic.
    pipeline_settings.pairs = PairSettings::from_environment(device.caps().dynamic_state3);
    // The settings are a local of this function, so what later steps need is copied out: the skip
    // for the statistics, the blind prediction for the shader work.
    tallies_.pipeline_skip = pipeline_settings.skip;
    blind_prediction_ = pipeline_settings.pairs.blind;
    p_.pipelines.emplace(device, *p_.stages, p_.pipeline_cache->handle(),
                         PipelineFeatures::of(device), pipeline_settings, &*p_.vertex_layouts);
    // The order counts: start_cache_saves asks the shader work for its preparation. A save asked
    // for before the saver exists does nothing, as save_pipeline_cache checks for it.
    start_shader_work(dynamic_input, layouts);
    start_cache_saves();
    p_.indirect_counts.emplace(device, *p_.allocator, *p_.stream, *p_.ring, *p_.compiler,
                               settings_.indirect_count);
    core::buffered_printf(
        "nvn_vk: drawing part ready: %d command buffers in flight, stream ring %llu MB, %u "
        "memory types; debug checks %s\n",
        CommandStream::slot_count, static_cast<unsigned long long>(p_.ring->buffer().size() >> 20),
        device.memory_properties().memoryTypeCount,
        device.debug_checks() ? "on" : "off (KS_VK_DEBUG=1)");
}

void VulkanRenderer::start_shader_work(bool dynamic_input, std::uint32_t layouts) {
    // The two callbacks come back into this class: one saves the pipeline cache, the other
    // publishes the look of the fragment stages. The other parts go in by reference, so they have
    // to outlive the work that is started here.
    p_.shader_work.emplace(
        ShaderWorkParts{.device = *p_.device,
                        .compiler = *p_.compiler,
                        .cache_folder = *p_.cache_folder,
                        .stages = *p_.stages,
                        .pipelines = *p_.pipelines,
                        .vertex_layouts = *p_.vertex_layouts,
                        .front = *front_,
                        .activity = activity_,
                        .textures = settings_.textures,
                        .scaled = settings_.scaled,
                        .dynamic_input = dynamic_input,
                        .layouts = layouts,
                        .blind_prediction = blind_prediction_,
                        .save_cache = [this] { save_pipeline_cache(SaveCaller::preparation); },
                        .publish_look = [this] { publish_look(); }});
    // Started only once `p_.shader_work` holds the object, because publish_look finds it there to
    // hand the look on.
    p_.shader_work->start();
}

// After the pipeline cache and the preparation: the saver writes the marker.
void VulkanRenderer::start_cache_saves() {
    // May be null, and is copied as a pointer into the callbacks below. Without a preparation no
    // marker is set or due, and the prepared counts are zero.
    const StorePreparation* preparation = p_.shader_work->preparation();
    PipelineCacheSaver::Settings saving{
        .file = p_.pipeline_cache->file(),
        .always = env::text("KS_VK_PCSAVE") == "always",
        .moment = [this] { return SaveMoment{nvn_frame_number(), activity_.in_fight()}; },
        // KS_VK_PCSAVE=prep: a stage library made again and again from the same cache while the
        // preparation thread reads it out.
        .probe = [this]() -> std::unique_ptr<ReadOutProbe> {
            // Without pipeline libraries, or while none was made from a record, there is nothing
            // to make again and the answer is null.
            PipelineLibraries* libraries = p_.pipelines->libraries();
            const Stage* stage = libraries ? libraries->library_made_from_record() : nullptr;
            if (!stage)
                return nullptr;
            return std::make_unique<ReadOutProbe>(
                [libraries, stage] { (void)libraries->compile_and_release(*stage, false); });
        }};
    if (preparation)
        saving.marker = preparation->settings().marker;
    p_.cache_saves.emplace(
        saving, [this](std::uint64_t hint) { return p_.pipeline_cache->read_out(hint); },
        [](std::string_view line) {
            core::console_write(std::string(line));
            core::stdout_buffer_flush();
        },
        CacheSaveSources{
            .pipelines_made = [this] { return pipelines_made(); },
            .marker_due =
                [preparation] {
                    // The form with an error code does not throw. It answers false on an error, so
                    // a marker that cannot be looked up counts as not there and is due. The file
                    // system is asked only after the preparation itself says the marker is due.
                    std::error_code ignored;
                    return preparation && preparation->marker_due() &&
                           !std::filesystem::exists(preparation->settings().marker, ignored);
                },
            .prepared = [preparation]() -> PreparedCounts {
                if (!preparation)
                    return {};
                // The two counters are loaded one after the other, so they need not belong to the
                // same moment while the preparation still runs.
                const PreparationCounters& c = preparation->counters();
                return {.containers = static_cast<std::int32_t>(c.containers_scanned.load()),
                        .variations = static_cast<std::int64_t>(c.variations.load())};
            }});
}

// The game is told its own render size until the upscaler runs.
void VulkanRenderer::start_upscaler() {
    // With generation off, the upscaler gets an empty function and can tell that no picture
    // without the HUD will come. With it on, the function is there from the start and answers null
    // as long as `p_.generated` is not set.
    const bool generation = settings_.frame_generation != GenerationMode::off;
    // The pipeline cache's handle and the addresses of the framebuffers and checkpoints are passed
    // as they are now, so these must stay in place while the upscaler lives. What may appear or
    // change later, such as the window origin or the generated picture, is passed as a callback
    // instead.
    p_.upscaler->start(UpscalerParts{
        .device = *p_.device,
        .allocator = *p_.allocator,
        .stream = *p_.stream,
        .compiler = *p_.compiler,
        .ring = *p_.ring,
        .null_buffer = p_.null_buffer,
        .cache = p_.pipeline_cache->handle(),
        .render_pass = render_pass_source(),
        .framebuffers = &*p_.framebuffers,
        .textures = *p_.textures,
        .descriptors = front_->descriptors,
        .upper_left = [this] { return front_->modes.window_origin != 0; },
        .generated_picture = [this] { return p_.generated ? p_.generated->picture() : nullptr; },
        .hudless = generation ? std::function<Image*()>([this] {
            return p_.generated ? p_.generated->hudless() : nullptr;
        })
                              : std::function<Image*()>(),
        // After the frame, as the panel's change of scale: the wait, the wake and the line.
        .scene_rescaled = [this] { pending_scale_ = p_.textures->scale().output; },
        .pass_mark =
            [this] {
                if (p_.pass_times->on())
                    p_.pass_times->mark(compute_work);
            },
        .checkpoints = p_.device->caps().checkpoints ? &p_.checkpoints : nullptr});
}

std::function<VkRenderPass(const RenderPassKey&)> VulkanRenderer::render_pass_source() {
    // An empty function says that the device's caps have no use for render pass objects. Otherwise
    // the upscaler gets them from the pipelines' own table, so both work with the same passes.
    if (!p_.device->caps().render_passes)
        return {};
    return [this](const RenderPassKey& key) { return p_.pipelines->render_pass(key); };
}

void VulkanRenderer::start_replay() {
    // A copy, so that the samplers can be filled in without touching the settings kept for the
    // shutdown figures.
    ReplaySettings replay = settings_.replay;
    replay.samplers = settings_.samplers;
    const Device& device = *p_.device;
    // Parts that are switched off go in as null: the vertex layouts where vertex input is dynamic,
    // the pass index without a dump, and the pass times when they are not measured. The window
    // origin and the depth mode are read through a callback at each use, since the game can change
    // them while it runs.
    p_.replay = std::make_unique<Replay>(
        ReplayParts{
            .device = device,
            .stream = *p_.stream,
            .textures = *p_.textures,
            .framebuffers = *p_.framebuffers,
            .read_backs = *p_.read_backs,
            .coherence = *p_.coherence,
            .counter_reports = *p_.counters,
            .descriptors = front_->descriptors,
            .memory = &front_->memory,
            .list =
                [this](CommandHandle handle) { return front_->command_lists.for_replay(handle); },
            .look_ahead =
                [this](CommandHandle handle) {
                    return front_->command_lists.nvn_cmdlist_lookup(handle);
                },
            .later_batches = [this] { return front_->queued_batches.waiting(); },
            .fence = [this](nvn_sync& sync, std::uint32_t flags) { fence_sync(sync, flags); },
            .wake_sync_pollers = [this] { front_->render_thread.nvn_wake_sync_pollers(); },
            .drawing =
                DrawingParts{
                    .pipelines = *p_.pipelines,
                    .ring = *p_.ring,
                    .null_images = *p_.null_images,
                    .pools = *p_.descriptors,
                    .allocator = *p_.allocator,
                    .null_buffer = p_.null_buffer,
                    .compute_buffer =
                        [this](GpuBuffer buffer) { return p_.coherence_gpu->handle(buffer); },
                    .patch_ring =
                        [this](const RingPatch& patch, VkBuffer ring, VkDeviceSize offset) {
                            // The place in the ring is the start of the block plus the patch's own
                            // offset: a block at 4096 and a patch at 64 write to 4160.
                            p_.coherence_gpu->copy_ahead_into(patch.source, patch.source_offset,
                                                              ring, offset + patch.offset,
                                                              patch.size);
                        },
                    .modes =
                        [this] {
                            return ClipModes{.upper_left = front_->modes.window_origin != 0,
                                             .zero_to_one = front_->modes.depth != 0};
                        },
                    .hooks = hooks_,
                    .vertex_layouts =
                        device.caps().vertex_input_dynamic ? nullptr : &*p_.vertex_layouts,
                    .checkpoints = &p_.checkpoints,
                    .markers = &front_->markers,
                    .watch = &p_.upscaler->draw_watch(),
                    .upscaler = [this] { return p_.upscaler->view(); }},
            .indirect_counts = &*p_.indirect_counts,
            .pass_index = p_.pass_index ? &*p_.pass_index : nullptr,
            .compute_compare = &front_->compute_compare,
            .pass_times = p_.pass_times->on() ? &*p_.pass_times : nullptr},
        replay);
    // Set after the replay is made, since the draw count comes from it. It reads 0 while the
    // replay has no draws object yet.
    p_.pass_times->set_sources(
        [this] {
            const Draws* draws = p_.replayed().draws();
            return draws ? draws->counters().draws : 0;
        },
        [this] { return p_.timeline.following(); });
    // The test for the replay is needed: destroy_parts drops the replay before the textures, and
    // they keep this callback. Without a replay the position is draw 0 of the current frame.
    p_.textures->position_source([this] {
        return DrawPosition{nvn_frame_number(), p_.replay ? p_.replayed().draws_in_frame() : 0};
    });
}

// The stall watchdog, the KS_STACKS_AT report and the deadline of the frame after a generated
// picture.
void VulkanRenderer::start_watching() {
    // The sources are callbacks, not values, because a report has to show the state at the time of
    // the stall. They are called from watching threads while the render thread may be stuck, which
    // is why the counters are read with atomic loads. Locks are handed over as pointers to look
    // at.
    p_.stall_reporter.emplace(
        StallReportSettings::beside_program(),
        StallSources{
            .progress = &p_.progress,
            .frames_shown = [this] { return p_.swapchain->counters().presented.load(); },
            .pictures_shown = [this] { return p_.swapchain->counters().reached.load(); },
            .present_attempts = [this] { return p_.progress.presents.load(); },
            .not_presented = [this] { return p_.swapchain->counters().not_presented.load(); },
            .remade = [this] { return p_.swapchain->counters().remade.load(); },
            .minimised = [this] { return !surface_->client_size().has_area(); },
            .locks = {{"g_sh_lock (stage, pipeline and job tables)",
                       [this] { return &p_.stages->lock(); }},
                      {"g_gpl_lock (vertex-input / fragment-output libraries, "
                       "universal layout)",
                       [this]() -> const platform::OwnedMutex* {
                           // This lock belongs to the pipeline libraries. Without them there is
                           // none, and the report gets null.
                           const PipelineLibraries* libraries = p_.pipelines->libraries();
                           return libraries ? &libraries->parts_lock() : nullptr;
                       }}},
            .workers =
                [this] {
                    return p_.shader_work->worker_state(
                        p_.barrier ? &*p_.barrier : nullptr,
                        draw_holds_.load(std::memory_order_relaxed));
                },
            .shader_worker = [this](platform::ThreadId thread) -> std::optional<unsigned> {
                return p_.shader_work->scheduler().worker_index(thread);
            },
            .guest_name =
                [this](platform::ThreadId thread) {
                    return front_->host.guest_thread_name(thread);
                },
            .preparation_thread = [this]() -> platform::ThreadId {
                // 0 stands for no preparation thread.
                const StorePreparation* preparation = p_.shader_work->preparation();
                return preparation ? preparation->thread() : 0;
            },
            .more_lines =
                [this](const StallSources::ThreadLabel& label) {
                    return p_.shader_work->wait_lines(label);
                }});
    // The watchdog and the stacks report both work through the reporter made above, so it has to
    // exist first and to stay until both have ended.
    p_.watchdog.emplace(settings_.watchdog, *p_.stall_reporter);
    core::console_write(settings_.watchdog.start_line());
    p_.stacks_at.emplace(settings_.stacks_at, p_.stall_reporter->as_report());
    p_.deadline.emplace([this] { front_->nvn_post_present_late(); });
}

void VulkanRenderer::shutdown() {
    // Makes a second call harmless, such as one after the self test has already shut the renderer
    // down.
    if (!ready_)
        return;
    // Cleared before anything is taken down, so that a batch or a present that still arrives
    // returns early instead of using parts on their way out.
    ready_ = false;
    // A failure, as with a lost device, is reported and the shutdown goes on.
    if (const VkResult r = p_.device->calls().vkDeviceWaitIdle(p_.device->handle());
        r != VK_SUCCESS)
        report_call_failure("vkDeviceWaitIdle", r);
    const Replay& replay = p_.replayed();
    if (const IndirectDraws* indirect = replay.indirect_draws())
        core::console_write(
            completed_count_line({.on = p_.stream->host_count(),
                                  .empty = indirect->counters().host_counts_empty,
                                  .nonempty = indirect->counters().host_counts_nonempty}));
    // A thread that does not stop in time may still use the device: nothing is destroyed then.
    bool stopped = true;
    // One thread that did not end is enough: the flag never returns to true. If the watchdog
    // overruns its 3 seconds and the shader workers then end in time, `stopped` is still false and
    // the parts are left alone.
    const auto stop = [&stopped](bool ended, const char* what, int seconds) {
        if (!ended)
            core::buffered_printf(
                "nvn_vk: %s did not stop within %d s: left running, and what it uses is not "
                "destroyed\n",
                what, seconds);
        stopped = stopped && ended;
    };
    // The watching threads read the swapchain's counters.
    p_.stacks_at.reset();
    if (p_.watchdog) {
        const bool ended = p_.watchdog->stop_within(std::chrono::seconds(3));
        stop(ended, "the stall watchdog", 3);
        // Destroyed only if its thread has ended; otherwise the object stays, as the thread may
        // still be using it.
        if (ended)
            p_.watchdog.reset();
    }
    p_.deadline.reset();
    p_.shader_work->stop_sweep();
    // The GPU has to be through before the reports below, which print its times and the use of
    // textures.
    p_.stream->wait_all();
    core::console_write(p_.textures->report() +
                        texture_use_line(texture_use_figures(p_, first_use_)));
    write_gpu_times(p_, settings_);
    core::console_write(p_.stream->pass_end_report());
    core::console_write(
        fight_line(fights_.frames(), p_.stream->frame_gpu_ms(), p_.stream->measures_gpu_time()) +
        first_use_.exit_lines() +
        (p_.pass_times ? p_.pass_times->report(std::int64_t(p_.timeline.totals().frames))
                       : std::string()));
    if (ScaledVariants* variants = p_.shader_work->scaled_variants())
        variants->stop();  // its counts are the made-ahead scale line's
    core::console_write(mixed_scale_line(replay.passes().counters().mixed_scales,
                                         p_.textures->scale().render, p_.textures->scale().output) +
                        scale_lines(scale_figures(p_, settings_.scaled)));
    // The line may not have been printed yet if no batch came after it was ready, so it is asked
    // for once more before the workers stop.
    report_pipelines_made_ahead();
    p_.shader_work->stop(stop);
    core::console_write(shader_statistics_text(p_, tallies_));
    // After the workers' stop, so that the saved cache also holds the pipelines they made at the
    // very end.
    save_pipeline_cache(SaveCaller::exit_path);
    p_.cache_saves->finish();
    p_.syncs->shut_down();  // every sync reads as signalled from now on
    core::console_write(run_lines(p_, hooks_, tallies_.deadline_arms));
    // Built now, since it reads figures from parts that destroy_parts removes, and printed later.
    const std::string closing_lines = shutdown_figures(p_, settings_);
    if (!stopped) {
        // On this path no part is reset and the device stays, for the sake of the thread that
        // still runs. The summaries are printed here because the code below is not reached.
        left_running_ = true;
        core::console_write(closing_lines + validation_summary(validation_));
        core::stdout_buffer_flush();
        return;
    }
    // Copied out, as the counters go with the swapchain.
    const std::uint64_t presented = p_.swapchain->counters().presented;
    destroy_parts();
    core::console_write(closing_lines);
    // The report uses the device, so it has to be gone before the device is.
    set_gpu_failure_report({});
    p_.device.reset();
    // Only after the device's end, so that validation messages raised by the destruction itself
    // are counted too.
    core::console_write(validation_summary(validation_));
    core::buffered_printf(
        "nvn_vk: shutdown clean: swapchain, sync objects, command pool, device, surface and "
        "instance destroyed (%lld frames presented, %lld Vulkan call failures, %lld "
        "validation messages%s)\n",
        static_cast<long long>(presented), static_cast<long long>(failure_counts().call_failures),
        static_cast<long long>(validation_.count()), validating_ ? "" : ": layer not active");
    core::stdout_buffer_flush();
}

// The parts go in the other order of their making; the device after them all.
void VulkanRenderer::destroy_parts() {
    // The presenter and what draws over or captures the picture go first, as they use the parts
    // further down. `p_.syncs` is not reset here, because game threads may still poll it.
    p_.settings_job.reset();
    p_.presenter.reset();
    p_.panel_capture.reset();
    p_.overlays.reset();
    p_.screenshots.reset();
    p_.textures_ahead.reset();
    p_.generated.reset();
    p_.flash.reset();
    p_.hdr_pass.reset();
    p_.hdr_shot.reset();
    p_.hdr.reset();
    p_.barrier.reset();
    p_.replay.reset();
    p_.pass_index.reset();
    p_.upscaler.reset();  // the scene watch and the motion pass first, the vendors' loaders last
    p_.indirect_counts.reset();
    p_.screen.reset();
    // What the shader work made is released before the pipelines and stages it was made with. The
    // object itself is not destroyed here.
    p_.shader_work->release_made();
    p_.pipelines.reset();
    p_.vertex_layouts.reset();
    p_.stages.reset();
    p_.pipeline_cache.reset();
    p_.compiler.reset();
    // Images before the framebuffers made with them, buffers before their memory.
    p_.stream->remove_listener(*p_.copy_landing);
    p_.copy_landing.reset();
    // Outstanding copies are brought to an end while the stream, the allocator and the GPU side of
    // the coherence still exist.
    p_.coherence->finish();
    p_.coherence.reset();
    p_.coherence_gpu.reset();
    p_.null_images.reset();
    p_.textures.reset();
    p_.read_backs.reset();
    p_.counters.reset();
    p_.stream->wait_all();  // what the command stream still held for the GPU goes too
    p_.framebuffers.reset();
    p_.null_buffer.reset();
    p_.ring.reset();
    p_.pass_times.reset();
    p_.descriptors.reset();
    p_.swapchain.reset();
    // Before the recorder, whose address the stream was given at the start.
    p_.stream.reset();
    p_.recorder.reset();
    p_.allocator.reset();
}

void VulkanRenderer::submit_commands(std::span<const CommandHandle> handles) {
    if (!ready_)
        return;
    // Asked at every batch, since the result becomes ready at a time not known here; it is printed
    // once.
    report_pipelines_made_ahead();
    const auto batch_start = std::chrono::steady_clock::now();
    p_.timeline.batch_started(activity_.in_fight(), batch_start);
    // The batch is scanned before it is replayed, so that the shader work learns of the stages and
    // pipelines ahead of the draws that need them.
    p_.shader_work->scan_batch(handles);
    // Before the textures begin the batch, so that one window size holds for all of it.
    adopt_window_size();
    // The coherence encloses the others: it begins first and ends last, so whatever the textures
    // and the replay do falls within its batch.
    p_.coherence->begin_batch();
    p_.textures->begin_batch();
    p_.replay->begin_batch();
    p_.replay->replay_batch(handles);
    p_.replay->end_batch();
    p_.coherence->end_batch();
    // Counted from before the scan, so the time covers the scan and a change of window size as
    // well as the replay.
    tallies_.batch_replay_time += std::chrono::steady_clock::now() - batch_start;
}

void VulkanRenderer::present_texture(const PresentRequest& request) {
    if (!ready_)
        return;
    p_.timeline.present_started(std::chrono::steady_clock::now());
    p_.presenter->present(request);
    // Changing the scale makes images again and waits for the GPU, so it is done after the present
    // and never within a frame. The exchange empties the request before the work begins, so one
    // request is applied once.
    if (pending_scale_)
        apply_resolution_scale(*std::exchange(pending_scale_, std::nullopt));
}

void VulkanRenderer::adopt_window_size() {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    {
        // The lock covers the exchange alone, so a game thread in window_created does not have to
        // wait while the textures take the new scale. If two windows were made since the last
        // batch, the later size is the one found here.
        const std::scoped_lock lock(window_size_lock_);
        size = std::exchange(window_size_, std::nullopt);
    }
    if (!size)
        return;
    ResolutionScale scale = p_.textures->scale();
    scale.window_width = size->first;
    scale.window_height = size->second;
    p_.textures->set_scale(scale);
    // The height follows the descriptors in this call, not the width.
    hooks_.set_screen(float(size->first), &front_->descriptors, float(size->second));
}

void VulkanRenderer::apply_resolution_scale(float option) {
    // `live` must stay in scope: it keeps the published options alive while `options` refers to
    // them. If none are published, the general options are used.
    const auto live = options::gfx_options_published();
    const options::gfx_options& options = live ? *live : options::gfx_options_get();
    // The upscaler changes first, because the scene's scale worked out below depends on its mode.
    // Mode and sharpness thus take effect even when the scale turns out the same and the function
    // returns early.
    p_.upscaler->change(options.upscaler);
    p_.upscaler->set_sharpness(options.sharpness);
    const ResolutionScale old = p_.textures->scale();
    // Starts from the old scale, so that the window size and the width of 16:9 targets are kept;
    // only the picture's and the scene's scale are replaced.
    ResolutionScale scale = old;
    const ResolutionScale chosen = resolution_scale_of(option);
    scale.output = chosen.output;
    scale.render = p_.upscaler->scene_scale_for(chosen.output, chosen.render);
    // Both values must match to leave early. A new upscaler mode can change the scene's scale
    // while the picture's stays, and that still needs the images made again.
    if (scale.output == old.output && scale.render == old.render)
        return;
    const auto started = std::chrono::steady_clock::now();
    const std::size_t remade = p_.textures->rescale(scale);
    // Scaling on or off: the fragment stages are looked up again from the next draw on.
    publish_look();
    p_.stream->wait_all();  // the old images go now rather than frames later
    // The game threads that poll a sync see the frames the wait finished.
    front_->render_thread.nvn_wake_sync_pollers();
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    core::buffered_printf(
        "nvn_vk_scale: internal resolution scale %.3f -> %.3f (the scene's %.3f -> %.3f) "
        "while the game runs: %zu images made again in %.1f ms\n",
        double(old.output), double(scale.output), double(old.render), double(scale.render), remade,
        took);
}

void VulkanRenderer::window_created(const nvn_texture& first) {
    // On a game thread, before the window's first frame is drawn.
    const int width = first.description.width, height = first.description.height;
    // The lock guards the sizes against adopt_window_size, which takes them on the render thread
    // at the next batch.
    const std::scoped_lock lock(window_size_lock_);
    if (width < 1 || height < 1)
        return;
    // Only a size that differs gives a line, but the size is handed over below in either case.
    if (std::pair(width, height) != screen_size_)
        core::buffered_printf(
            "nvn_vk_scale: screen size %dx%d (the game's window texture; was %dx%d)\n", width,
            height, screen_size_.first, screen_size_.second);
    screen_size_ = {width, height};
    // A request, not the change itself: the textures' scale is touched only on the render thread.
    // A size not yet taken is overwritten.
    window_size_ = {std::uint32_t(width), std::uint32_t(height)};
}

void VulkanRenderer::apply_settings() {
    if (!ready_)
        return;
    // The settings go first, then what the panel capture holds is written out. Both parts exist
    // only while the renderer is ready.
    p_.settings_job->run();
    p_.panel_capture->write_captured();
}

void VulkanRenderer::present_held(HeldPicture picture) {
    if (!ready_)
        return;
    // Both ways share the same pacing state; they differ in whether the held picture is shown at
    // its tick or after it.
    if (picture == HeldPicture::at_tick)
        p_.swapchain->present_now(pacing_);
    else
        p_.swapchain->present_late(pacing_);
}

// Also reached from the replay, when a command list gets to its fence. The game may have finalized
// the sync between queueing and that moment, and it is then left untouched. The flags are not
// used.
void VulkanRenderer::fence_sync(nvn_sync& sync, std::uint32_t) {
    if (!ready_ || sync.finalized)
        return;
    p_.syncs->fence(sync);
}

WaitResult VulkanRenderer::sync_wait(const SyncWaitRequest& request) {
    // A fence of 0 means the sync was never queued, so there is nothing whose end could be waited
    // for. The caller gets a failure instead of a wait that cannot finish.
    if (request.sync.fence == 0 || !ready_)
        return WaitResult::failed;
    return p_.syncs->wait(request.sync, request.timeout_ns);
}

bool VulkanRenderer::queue_wait_sync(nvn_sync& sync) {
    if (sync.fence == 0)
        return false;
    // The wait takes place on the CPU and has no time limit. The answer given to the caller says
    // that the sync had a fence, not how the wait ended.
    sync_wait({sync, UINT64_MAX});
    return true;
}

// Game threads ask without a job.
bool VulkanRenderer::sync_poll(const nvn_sync& sync) {
    // Tests the part and not `ready_`, since the syncs outlive the shutdown and then read as
    // signalled. A game thread that loops on a poll can thus leave its loop.
    if (!p_.syncs)
        return false;
    return p_.syncs->poll(sync);
}

void VulkanRenderer::flush() {
    // Hands the recorded commands to the GPU and does not wait for them, unlike finish.
    if (ready_)
        p_.stream->submit();
}

void VulkanRenderer::finish() {
    if (!ready_)
        return;
    // Only what the CPU could read back is worth the wait.
    const Coherence::Census census = p_.coherence->census();
    // A single reason is enough: one pending copy with all else at zero already makes the game
    // wait. If there is none, this does no more than flush.
    if (settings_.finish_waits || p_.counters->waiting() || p_.read_backs->waiting() ||
        census.live || census.submitted || census.kept || census.pending_copies) {
        // Submitted before the waits, as results still in an open command buffer would not arrive.
        // The coherence then lands its copies, and the last wait covers the rest of the stream.
        p_.stream->submit();
        p_.coherence->finish();
        p_.stream->wait_all();
    } else {
        p_.stream->submit();
    }
}

void VulkanRenderer::write_texels(const TexelTransfer& transfer) {
    if (ready_ && !transfer.target.texture->finalized) {
        p_.textures->begin_batch();  // the game may have written its memory since the last batch
        p_.textures->write_texels(transfer);
    }
}

void VulkanRenderer::read_texels(const TexelTransfer& transfer) {
    if (!ready_ || transfer.target.texture->finalized)
        return;
    // Comes before the textures are read, so that results of the GPU still on their way are taken
    // into account.
    p_.coherence->sync();
    // As in write_texels, the game may have written its memory since the last batch.
    p_.textures->begin_batch();
    p_.textures->read_texels(transfer);
}

void VulkanRenderer::apply_finalizes() {
    // Those who use a texture let go of it first, the replay and then the upscaler, and only then
    // does its image go. Each part is tested by itself because before_job calls this even before
    // the start and after the shutdown, when some or all of them are missing.
    front_->records.nvn_deferred_finalize_each(
        [this](nvn_texture& texture) {
            if (p_.replay)
                p_.replay->texture_finalized(texture);
            if (p_.upscaler)
                p_.upscaler->forget(texture);
            if (p_.textures)
                p_.textures->finalize(texture);
        },
        {});
}

void VulkanRenderer::before_job() {
    if (ready_) {
        // Finished command buffers are collected first, so that the two polls after it can see
        // what the GPU has completed.
        p_.stream->collect_finished();
        p_.coherence->poll();
        p_.replay->poll();
    }
    // Outside the test, so that the textures the game gave up are worked off even while the
    // renderer is not ready.
    apply_finalizes();
}

SampleGrid VulkanRenderer::sample_locations() {
    missing("nvnMultisampleStateGetSampleLocationsGrid");
    return {};
}

void VulkanRenderer::pool_created(BufferRange memory) {
    // The shader work is missing before the start, and it may have no handover. The event is then
    // dropped, as in stages_given and program_set below.
    if (ProgramHandover* handover = p_.shader_work ? p_.shader_work->handover() : nullptr)
        handover->pool_created(memory);
}

void VulkanRenderer::stages_given(const nvn_program& program, ProgramStageArray& stages) {
    if (ProgramHandover* handover = p_.shader_work ? p_.shader_work->handover() : nullptr)
        handover->stages_given(program, stages);
}

void VulkanRenderer::program_set(nvn_program& program) {
    if (ProgramHandover* handover = p_.shader_work ? p_.shader_work->handover() : nullptr)
        handover->program_set(program);
}

void VulkanRenderer::window_closed() {
    if (p_.shader_work)
        p_.shader_work->stop_holding();
}

std::string VulkanRenderer::report() const {
    // Can be asked at any time: without a swapchain, before the start or after the shutdown, its
    // three counts read 0. The failure and validation counts do not depend on it.
    const SwapchainCounters* counts = p_.swapchain ? &p_.swapchain->counters() : nullptr;
    return fmt::format(
        "nvn_vk: {} frames presented, {} not presented (no surface area or a failed call), "
        "swapchain made again {} times, {} Vulkan call failures, {} validation messages ({}), "
        "{} calls of operations that are not implemented\n",
        counts ? counts->presented.load() : 0, counts ? counts->not_presented.load() : 0,
        counts ? counts->remade.load() : 0, failure_counts().call_failures, validation_.count(),
        validating_ ? "layer on" : "layer off", failure_counts().missing);
}

std::chrono::milliseconds VulkanRenderer::hold_time() const {
    const ProgramHandover* handover = p_.shader_work ? p_.shader_work->handover() : nullptr;
    // Without a handover nothing is held, hence a time of zero.
    return handover ? handover->hold_time() : std::chrono::milliseconds{};
}

// What follows the activity gate.
void VulkanRenderer::frame_presented(std::int64_t frame) {
    const bool near = activity_.near();
    p_.pipelines->frame_presented(near, frame, activity_.in_fight());
    // The fight is tested before the nearness, so a frame for which both are true counts as in a
    // fight.
    p_.shader_work->set_climate(activity_.in_fight() ? Climate::in_fight
                                : near               ? Climate::near_fight
                                                     : Climate::calm);
    p_.shader_work->set_frame(frame);
    // Done once a frame, as the film grain option and the HDR headroom can change without a call
    // to this class.
    publish_look();
}

// What the fragment stages take from the running renderer: the scale, the film grain and the HDR
// headroom of the present just made, for the next frame's draws.
void VulkanRenderer::publish_look() {
    // Held to the end of the function, like the options in apply_resolution_scale. This also runs
    // during the start and from the shader work's callback, so the presenter may still be missing;
    // the headroom is then 0.
    const std::shared_ptr<const options::gfx_options> live = options::gfx_options_published();
    const bool film_grain = live ? live->film_grain : options::gfx_options_get().film_grain;
    const auto* job = static_cast<const PresentJob*>(p_.presenter.get());
    const StageLook look{.scaled = p_.textures->scale().any(),
                         .film_grain_off = !film_grain,
                         .tone_map = static_cast<std::uint32_t>(job ? job->hdr_headroom() : 0)};
    // An unchanged look is not handed on, which spares the stages a new lookup. The flag lets the
    // first look through even if it equals the default one.
    if (look_published_ && look == look_)
        return;
    look_published_ = true;
    look_ = look;
    // The pipelines and the shader work get the same look, so that what is prepared ahead matches
    // what the draws will ask for.
    p_.pipelines->set_look(look);
    if (p_.shader_work)
        p_.shader_work->set_look(look);
}

// The driver's pipeline cache, and the preparation's marker once it finished wholly. From the
// render thread, the exit path, or the store thread with KS_VK_PCSAVE=prep.
void VulkanRenderer::save_pipeline_cache(SaveCaller caller) {
    // The saver is missing until start_cache_saves has run, and a save asked for earlier is
    // dropped.
    if (p_.cache_saves)
        p_.cache_saves->save(caller);
}

std::uint64_t VulkanRenderer::pipelines_made() const {
    // Creations answered from the cache are left out: they add nothing to it, so they give the
    // saver no cause to write.
    return creations_not_in_cache(p_.pipelines->library_counts());
}

void VulkanRenderer::report_pipelines_made_ahead() {
    if (PipelinesAhead* ahead = p_.shader_work->ahead())
        if (const std::optional<std::string> line = ahead->report_once())
            core::console_write(*line);
}

void VulkanRenderer::run_self_test() {
    // The test presents plain colours straight through the swapchain, without the replay or the
    // presenter, so it exercises the device, the surface and the swapchain alone.
    const SelfTestResult result = run_clear_self_test(
        settings_.self_test, front_->host,
        [this](const float(&colour)[4]) { p_.swapchain->present_clear(colour); });
    const SwapchainCounters& counts = p_.swapchain->counters();
    core::console_write(self_test_line(result, counts.not_presented, failure_counts().call_failures,
                                       counts.remade));
    // Worked out before the shutdown, because `counts` refers to the swapchain, which is destroyed
    // there.
    const bool failed = counts.not_presented != 0 || failure_counts().call_failures != 0;
    shutdown();
    core::stdout_buffer_flush();
    // Ends the process with 1 if a present or a Vulkan call failed and with 0 otherwise, so start
    // does not return to its caller when the self test is on.
    core::exit_without_reports(failed ? 1 : 0);
}

std::unique_ptr<Renderer> make_renderer(std::unique_ptr<SurfaceSource> surface,
                                        RendererSettings settings) {
    // Constructing it touches no device yet: that begins with start, which has to be called before
    // drawing.
    return std::make_unique<VulkanRenderer>(std::move(surface), std::move(settings));
}

std::unique_ptr<SurfaceSource> window_surface(display::Window& window) {
    // The surface refers to the window, which must outlive it.
    return std::make_unique<WindowSurface>(window);
}

}  // namespace ks::gfx::vk
