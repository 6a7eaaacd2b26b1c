// The Vulkan renderer's present: the present job and what it calls at a frame's start, the
// effects and overlays over its picture, and the books of a frame's end.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/guest.h"
#include "core/trace.h"
#include "display/display.h"
#include "display/overlay/overlay.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/present/preparation_hold.h"
#include "gfx/vulkan/renderer_figures.h"
#include "gfx/vulkan/vulkan_renderer.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {

// Builds the present job as a local and hangs its callbacks on it, then hands it to p_.presenter.
// The callbacks find the parts through this when they are called. The parts dereferenced directly
// here, such as the device, allocator, swapchain, stream, pass times and shader work, have to
// exist before the call.
void VulkanRenderer::start_present() {
    // Callbacks below keep the job's plain pointer. Moving the unique_ptr at the end changes its
    // owner but not the job's address, so these pointers hold for as long as p_.presenter keeps
    // the job.
    auto job = std::make_unique<PresentJob>(
        *p_.device, *p_.allocator, *p_.swapchain, *p_.stream, *p_.textures, pacing_,
        [this] { end_frame(); }, settings_.present_job);
    if (p_.pass_times->on())
        job->set_pass_times(&*p_.pass_times);
    p_.textures_ahead.emplace(
        TexturesAheadSettings::from_environment(),
        TexturesAhead::Hooks{
            .list = [this] { return front_->records.nvn_texture_list(); },
            .newest = [this] { return front_->records.nvn_newest_texture(); },
            .has_image = [](const nvn_texture& t) { return Textures::image_of(t) != nullptr; },
            .make = [this](nvn_texture& texture) { p_.textures->ensure(texture); },
            .ring_room = [this] { return p_.ring->room(); },
            .prepare =
                [this](nvn_texture& texture) {
                    using Preparation = TexturesAhead::Preparation;
                    // The conversion's target format decides first: a texture that needs no
                    // conversion has nothing to prepare, and of the others only those going into
                    // BC3, plain or sRGB, are offered to the background. One converted to an RGBA8
                    // format, for example, gets not_offered.
                    const VkFormat into = p_.textures->conversion_format(texture);
                    if (into == VK_FORMAT_UNDEFINED)
                        return Preparation::not_needed;
                    if (into != VK_FORMAT_BC3_UNORM_BLOCK && into != VK_FORMAT_BC3_SRGB_BLOCK)
                        return Preparation::not_offered;
                    // A pending preparation counts as taken, and one already finished as ready.
                    // Impossible leaves the switch and ends as refused, as would a state added
                    // later without a case here.
                    switch (p_.textures->prepare_in_background(texture).state) {
                    case AheadStatus::pending: return Preparation::taken;
                    case AheadStatus::ready: return Preparation::ready;
                    case AheadStatus::impossible: break;
                    }
                    return Preparation::refused;
                },
            .drop_preparation =
                [](nvn_texture& texture) { TexturePreparer::cancel_prepared(texture); }});
    p_.screenshots.emplace(*p_.textures, settings_.shots, [](int key) {
        return display::display_input().is_down(static_cast<display::VirtualKey>(key));
    });
    p_.screenshots->set_capture_trigger([this] { return hooks_.take_capture_trigger(); });
    p_.barrier.emplace(
        LoadingBarrierSettings::from_environment(p_.device->caps().pipeline_libraries),
        p_.shader_work->queued_work(),
        PipelineCacheSave{.dirty = [this] { return p_.cache_saves->dirty(); },
                          .pending = [this] { return p_.cache_saves->pending(); },
                          .save = [this] { save_pipeline_cache(SaveCaller::render_thread); }});
    // The first-run preparation screen, over the present job's picture shown again.
    Scheduler& scheduler = p_.shader_work->scheduler();
    // The captured scheduler reference names the object inside shader_work, not this function's
    // local, so it outlives the call. RendererParts declares shader_work before screen, so the
    // screen goes first and its callbacks never outlast the scheduler. The stopped callback turns
    // true for a closing scheduler or a closed window.
    p_.screen.emplace(preparation_hold(
        {.mode = settings_.prepare_mode,
         .preparation = p_.shader_work->preparation(),
         .workers = scheduler.workers(),
         .gpu = p_.device->properties().deviceName,
         .driver = p_.device->facts().driver_info,
         .show = [job = job.get()](float fraction) { job->show_again(fraction, true); },
         .stopped =
             [&scheduler] { return scheduler.closing() || display::display_window_closed(); },
         .preparation_first =
             [&scheduler](bool first) {
                 // Ending the priority sets calm outright; the climate that held before it is not
                 // remembered or restored.
                 scheduler.set_climate(first ? Climate::loading_hold : Climate::calm);
             }}));
    // The slow-present line, once the job's last step (the reports below) is over.
    job->set_job_end([this](const PresentTimes& times) {
        if (const std::string line = after_->slow_present(times); !line.empty())
            core::console_write(line);
    });
    // The wiring functions take the job as an argument because p_.presenter is still empty here,
    // and present_job() would dereference a null pointer.
    wire_frame_start(*job);
    wire_effects(*job);
    job->set_activity(&activity_);
    job->set_progress(&p_.progress, [this] { return front_->markers.nvn_present_thread_id(); });
    wire_overlays(*job);
    // From this line on present_job() works, which end_frame relies on.
    p_.presenter = std::move(job);
}

// Gives the job two callbacks for a frame's start. The first takes the frame's counts and may hold
// the present; the second uses those counts once the hold is over, so their order matters.
void VulkanRenderer::wire_frame_start(PresentJob& job) {
    const auto hold = [this, job = &job](Image*, const PresentRequest& request) {
        p_.textures->note_window_list(request.window_textures);
        // This one copy serves the whole present: the barrier's draw count, the fight mark, the
        // flash record and finally end_frame, which moves it out.
        frame_counts_ = p_.replay->take_frame_counts();
        const SceneWatch* watch = p_.upscaler->scene_watch();
        // Covers both a renderer without a scene watch and a frame in which the watch did not run,
        // such as one without a scene to upscale.
        if (!watch || !watch->ran(nvn_frame_number()))
            p_.upscaler->publish_unscaled();
        if (MotionPass* motion = p_.upscaler->motion_pass())
            if (const auto line = motion->presented(nvn_frame_number()))
                core::console_write(*line);
        // Comes after the counts are taken, since the barrier is told this frame's draws. While it
        // holds, the callback shows the picture again with the progress so far.
        p_.barrier->hold({.frame = nvn_frame_number(),
                          .draws = frame_counts_.draws,
                          .fight = activity_.in_fight(),
                          .since_fight = activity_.frames_since_fight()},
                         [job](float fraction) { job->show_again(fraction); });
        // The screen is asked on each present it exists for, before the cache is looked at; the
        // save is tried only when it answers true.
        if (p_.screen && p_.screen->at_present(nvn_frame_number()) && p_.cache_saves)
            p_.cache_saves->save_if_due(SaveCaller::render_thread);
    };
    // After the hold: the preparation's bar, the draws left out and the captures of the window
    // texture as the game left it.
    const auto after_hold = [this, job = &job](Image* source, const PresentRequest& request) {
        // Without a value there is no bar in this frame. The tally then grows by 0, otherwise by
        // 1, and the job is told either way, so that it also hears when the bar is over.
        const std::optional<float> bar =
            background_bar(p_.shader_work->preparation_view(), activity_.in_fight(),
                           activity_.frames_since_fight());
        tallies_.thin_bar_frames += bar.has_value();
        job->set_background_bar(bar);
        // The pipeline table keeps a running total. The exchange stores it for the next frame and
        // yields the earlier one: with 120 seen before and 127 now, the line is given 7. This
        // happens even when no line comes of it.
        const std::uint64_t left_out = p_.pipelines->skip_counts().draws;
        if (const std::string line =
                left_out_line(nvn_frame_number(), activity_.in_fight(),
                              left_out - std::exchange(left_out_seen_, left_out));
            !line.empty())
            core::console_write(line);
        // The source may be null, and then the pass index is not told of the frame.
        if (p_.pass_index && source)
            p_.pass_index->frame_presented(nvn_frame_number());
        p_.screenshots->take(source, request, nvn_frame_number(), front_->markers,
                             activity_.in_fight(), after_->battle_frames());
        // The frame being shown, from here on: its picture and the frame's end.
        activity_.frame_presented(nvn_frame_number(), fight_frame(frame_counts_));
        p_.cache_saves->frame_presented();
    };
    job.set_frame_start(hold, after_hold);
}

// HDR output, its shots, frame generation and the flash detector.
void VulkanRenderer::wire_effects(PresentJob& job) {
    p_.hdr.emplace(settings_.hdr, p_.device->surface_formats(), *surface_);
    p_.hdr_pass.emplace(*p_.device,
                        p_.compiler->module(*p_.device, CompileStage::vertex, hdr_vertex_glsl,
                                            "HDR output, vertex stage"),
                        p_.compiler->module(*p_.device, CompileStage::fragment, hdr_fragment_glsl,
                                            "HDR output, fragment stage"));
    // The job keeps pointers into the two optionals, so neither may be reset while the job can
    // still present. The presenter is declared after both in RendererParts and therefore goes
    // first.
    job.set_hdr(&*p_.hdr, &*p_.hdr_pass);
    // The scene's highlights come back from the scene before the game's tone map where the
    // upscaler ran on it, else from the tone map's target; without either the pass uses the
    // picture.
    job.set_scene_texture([this]() -> Image* {
        nvn_texture* scene = p_.upscaler->hdr_scene(nvn_frame_number());
        return scene ? p_.textures->ensure(*scene, false) : nullptr;
    });
    p_.hdr_shot.emplace(*p_.device, *p_.allocator, HdrShotSettings::from_environment());
    job.set_hdr_shot(&*p_.hdr_shot);
    // With generation off the part is never made and the job gets none of these callbacks, so
    // p_.generated has to be tested before use elsewhere.
    if (settings_.frame_generation != GenerationMode::off) {
        p_.generated.emplace(*p_.device, *p_.allocator, *p_.stream,
                             GenerationSettings{.mode = settings_.frame_generation,
                                                .upscaler_on = settings_.upscaler != 0,
                                                .hud_shot = settings_.hud_shot});
        p_.generated->set_window_shot([this](nvn_texture& texture, const std::string& name) {
            p_.screenshots->save(texture, p_.screenshots->settings().path(name));
        });
        p_.generated->set_generator(
            [this](const GeneratorCall& call) { return p_.upscaler->generate(call); });
        // Reads the renderer's own tally, not p_.deadline, so it has an answer even while that
        // part does not exist.
        p_.generated->set_shown_ahead([this] { return tallies_.deadline_arms; });
        job.set_generation(
            &*p_.generated,
            [this] {
                // True only if the scene watch ran in the frame now being presented.
                const SceneWatch* watch = p_.upscaler->scene_watch();
                return watch && watch->ran(nvn_frame_number());
            },
            [this] {
                // The frame numbers have to be equal: a picture without the HUD found in frame 99
                // does not count for frame 100.
                const SceneWatch* watch = p_.upscaler->scene_watch();
                return watch && watch->detection().hudless_frame() == nvn_frame_number();
            });
    }
    if (settings_.flash.on()) {
        p_.flash.emplace(*p_.device, *p_.allocator, *p_.stream, settings_.flash);
        job.set_flash_detector(&*p_.flash, [this](FlashRecord& record) {
            // Reads frame_counts_, which end_frame moves out, so the record has to be filled
            // before that step of the present.
            record.draws = static_cast<int>(frame_counts_.draws);
            record.clears = static_cast<int>(frame_counts_.clears);
            record.left_out = static_cast<int>(frame_counts_.skipped_draws);
            // Moves flash_work_ on to the present totals as it fills the record. A second call for
            // the same frame would therefore find no work left to report.
            note_flash_work(p_, flash_work_, record);
            const Passes& passes = p_.replayed().passes();
            record.passes = static_cast<int>(passes.frame_passes());
            // Summaries are appended without clearing the list first, so the record has to come
            // with an empty pass_list.
            for (const PassSummary& pass : passes.frame_summaries())
                record.pass_list.push_back({.width = pass.area.width,
                                            .height = pass.area.height,
                                            .format = pass.nvn_format,
                                            .window = pass.window,
                                            .colours = pass.colours,
                                            .depth = pass.depth,
                                            .first_draw = pass.first_draw});
        });
    }
}

// The overlays and the panel's captures over the picture, and the settings panel's changes.
void VulkanRenderer::wire_overlays(PresentJob& job) {
    // The source is handed to the pass here and asked again in the tap below, where it tells the
    // capture what was shown.
    p_.overlays.emplace(*p_.device, *p_.allocator, *p_.stream, p_.compiler.get(), p_.overlay_source,
                        settings_.overlay);
    p_.panel_capture.emplace(*p_.device, *p_.allocator, *p_.stream,
                             display::PanelShots::from_environment(),
                             ShotFileSettings::from_environment("nvn_vk"));
    // The order matters. Forgetting first keeps an earlier picture's mode and version from being
    // reported for this one; drawing comes next, and the capture is recorded last in the same
    // command buffer so that it holds the overlays.
    job.set_tap([this](VkCommandBuffer cmd, const TappedPicture& picture) {
        p_.overlay_source.forget();
        p_.overlays->draw(cmd, picture.image, picture.format, picture.extent, picture.readable);
        if (p_.panel_capture->on())
            p_.panel_capture->capture(cmd, {.target = picture.image,
                                            .format = picture.format,
                                            .extent = picture.extent,
                                            .readable = picture.readable,
                                            .hdr = p_.swapchain->colour_class() != ColourClass::sdr,
                                            .mode = p_.overlay_source.shown().mode,
                                            .version = p_.overlay_source.shown().version,
                                            .settled = display::overlay_panel_settled()});
    });
    // The job is captured by pointer because these targets outlive this function's parameter. Each
    // change goes to its part through one of these calls.
    p_.settings_job.emplace(SettingsTargets{
        .take_flags = display::overlay_take_flags,
        .options =
            [] {
                // Before options have been published the pointer is null, and the stored ones are
                // read instead.
                const auto live = options::gfx_options_published();
                return live ? *live : options::gfx_options_get();
            },
        .wait_all = [this] { p_.stream->wait_all(); },
        .change_samplers =
            [this](const options::gfx_options& options) {
                return p_.replay->change_samplers(
                    {.lod_bias = options.texture_lod_bias,
                     .anisotropic_filtering = options.anisotropic_filtering});
            },
        .change_present_mode =
            [this, job = &job](const options::gfx_options& options) {
                // Works on a copy: only vsync comes from the panel, the other present settings
                // stay as they were at the start, and settings_ itself is not changed.
                PresentModeSettings present = settings_.present;
                present.vsync = options.vsync;
                job->change_present_mode(present);
            },
        .change_resolution_scale = [this](float scale) { set_resolution_scale(scale); },
        .panel_open = [] { return display::overlay_mode() == display::OverlayMode::panel; },
        .show_again = [job = &job] { job->show_last(); },
    });
}

// The present's last step: the front end's books, the fight mark, the textures made ahead and the
// reports.
void VulkanRenderer::end_frame() {
    // The number is kept for the whole function, because nvn_frame_number() is asked again after
    // the front end has closed the frame.
    const std::int64_t frame = nvn_frame_number();
    // A copy, since frame_counts_ is moved into nvn_frame_end below while the passes and the
    // reports still need the numbers.
    const FrameCounts counts = frame_counts_;
    frame_presented(frame);
    p_.upscaler->frame_done(frame);
    display::overlay_set_hdr_active(p_.swapchain->colour_class() != ColourClass::sdr);
    p_.stream->note_frame(front_->nvn_frame_end(std::move(frame_counts_)));
    // The hooks are set for the frame about to begin: after frame 41 they are given 42.
    hooks_.set_frame(frame + 1);
    Replay& replay = p_.replayed();
    replay.passes_for_reports().new_frame();
    // The options may not be published yet; the target rate then comes from the settings the
    // renderer was started with.
    const auto live = options::gfx_options_published();
    replay.passes_for_reports().frame_drawn(
        counts.draws, live ? live->frame_rate : settings_.replay.passes.target_rate,
        activity_.in_fight());
    // Decided anew each frame, and only where the replay has indirect draws: both the chosen split
    // and the stream's host count are needed for early submits.
    if (IndirectDraws* indirect = replay.indirect_draws())
        indirect->set_early_submit(replay.passes().split_chosen() && p_.stream->host_count());
    p_.textures->frame_started(nvn_frame_number());
    PresentJob& job = p_.present_job();
    // The stamp has to be set before it is read two lines on, or now would be the time left there
    // by an earlier present.
    job.note(PresentTimes::after_frame_end);
    const PresentTimes& times = job.times();
    const PresentTimes::Time now = times.at[PresentTimes::after_frame_end];
    // Runs before the fight mark and the first-use line, because both ask after_ whether this
    // frame was a battle.
    const std::string lines = after_->frame_end(frame, counts, times, now);
    // The frame slots noted this frame's work under the count of frames presented before it.
    fights_.presented(frame - 1, after_->last_was_battle(), now);
    p_.progress.fight = activity_.in_fight();
    p_.progress.fight_near = activity_.near_at(frame);
    // Measured before textures_ahead does its walk. If the draws made 3 textures and the walk then
    // makes 5, this frame reports 3, and the count kept further down includes all 8, so the next
    // frame starts from zero.
    const std::string first = first_use_frame(frame, times);
    const std::string ahead = p_.textures_ahead->after_present(frame, activity_.in_fight(),
                                                               activity_.frames_since_fight());
    // Added before render_totals reads the tallies, so the totals include this present. Only the
    // span from its start to after_decision counts.
    tallies_.present_time += times.at[PresentTimes::after_decision] - times.at[PresentTimes::start];
    // Every 3000 frames, at a calm window's end, the shader statistics.
    const RenderTotals totals = render_totals(p_, settings_, tallies_);
    // The stall report reads it without the pipeline table's lock, which may be held forever.
    draw_holds_.store(totals.holds, std::memory_order_relaxed);
    // The statistics text and the memory use are passed as callables, so they are worked out only
    // when a report asks for them.
    const std::string reports =
        reports_.frame_end(frame, activity_.in_fight(), totals,
                           [this] { return shader_statistics_text(p_, tallies_); },
                           {.memory_use = [this] { return p_.allocator->use_by_kind(); },
                            .images_by_format = &p_.textures->counters().images_by_format});
    // What the walk made ahead is not of the next frame's draws.
    first_use_seen_ = first_use_counts(p_);
    // One write keeps a frame's lines together, and a frame with nothing to say writes nothing.
    if (!lines.empty() || !first.empty() || !ahead.empty() || !reports.empty())
        core::console_write(lines + first + ahead + reports);
}

// Turns running totals into one frame's figures by subtracting those kept at the end of the
// previous frame: 210 linked now against 207 then gives 3. It leaves first_use_seen_ alone;
// end_frame renews that after the textures made ahead.
std::string VulkanRenderer::first_use_frame(std::int64_t frame, const PresentTimes& times) {
    const FirstUseCounts now = first_use_counts(p_), &then = first_use_seen_;
    // Keeps the fraction: 1500000 nanoseconds become 1.5 milliseconds.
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
    // Stays empty on the first present, which has no earlier start to measure from.
    std::optional<double> since_previous;
    if (previous_present_)
        since_previous = ms(start - *previous_present_);
    // Replaced only after the difference is taken; done sooner, the interval would always be zero.
    previous_present_ = start;
    return first_use_.frame_end(frame, after_->last_was_battle(), activity_.in_fight(),
                                after_->battle_frames(), since_previous, figures);
}

}  // namespace ks::gfx::vk
