/*
 * Turns the counters kept by the renderer's parts into report text and plain structs of totals.
 * Most functions take RendererParts, copy figures out of its parts and hand them to a line
 * formatter or back to the caller. Parts that a run may lack are reached through pointers and
 * tested first, and their figures then keep the defaults of the struct being filled. The totals
 * are running sums, so a per-frame figure needs two readings; note_flash_work takes that
 * difference and keeps the last reading in its caller's FlashWork. render_totals calls prep_totals
 * when preparation timing is on.
 */
#include "gfx/vulkan/renderer_figures.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <string>

#include "base/files.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/diagnostics/shutdown_lines.h"
#include "gfx/vulkan/pipelines/shader_statistics.h"

namespace ks::gfx::vk {
namespace {

// Pairs what was recorded with what was left out for each kind of bound state. The draws own five
// of the tallies and the dynamic state owns the sixth, so they come in as separate arguments. With
// `on` false the tallies are still copied, and the flag tells the reader how to take them.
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
    // A null dynamic state leaves this tally at its default, and the rest of the figures stay
    // usable.
    if (dynamic)
        figures.dynamic = {dynamic->counters().recorded, dynamic->counters().left_out};
    return figures;
}

// The arguments follow the placeholders by position: seven counts for the first five phrases and
// three more before the times. A counter added in the middle of the text needs its argument at the
// same place, or later numbers print under the wrong words. Times are converted to fractional
// milliseconds, so 1500 microseconds prints as 1.5 in the total and 1.50 as the longest.
std::string coherence_report(const CoherenceCounters& c) {
    return fmt::format(
        "nvn_vk: compute buffers: {} filled from guest memory ({} bytes), {} taken again from "
        "kept buffers, {} kept buffers read by draws, {} landed ({} bytes, {} through a GPU copy), "
        "{} evicted, {} taken without a snapshot to compare with, {} small copies out of them "
        "made on the GPU\n"
        "nvn_vk: compute buffers: landing them took {:.1f} ms in all, the longest {:.2f} ms\n",
        c.fills, c.fill_bytes, c.taken_from_kept, c.read_from_kept, c.landings, c.landed_bytes,
        c.gpu_copy_landings, c.evicted, c.unwatched_takes, c.pending_copies,
        std::chrono::duration<double, std::milli>(c.landing_time).count(),
        std::chrono::duration<double, std::milli>(c.longest_landing).count());
}

// `records` is the configured size of the table, not how full it is. The count is the same
// `evicted` that coherence_report prints, put beside the limit so that the two can be weighed
// together.
std::string eviction_report(const CoherenceCounters& c, std::size_t records) {
    return fmt::format(
        "nvn_vk: compute buffers: {} kept ones landed early for want of a slot (table of {})\n",
        c.evicted, records);
}

}  // namespace

// Builds the text by appending in a fixed order. Lines for indirect draws, motion pipelines and
// shadowed state appear only when their part exists; the others are written in every run, with
// zeros where nothing happened. The parts must still be alive, as each figure is read from them
// here.
std::string shutdown_figures(RendererParts& p, const RendererSettings& s) {
    const auto& replay = p.replayed();
    // Copied once and used for both the render pass line and the pipeline sum further down, so
    // those two lines rest on the same reading.
    const PipelineCounts pipelines = p.pipelines->counts();
    // Render passes are made in two places, by the pipelines and by the replay's passes, so the
    // figure is their sum: 4 from the one and 10 from the other print as 14.
    std::string text = render_pass_line(
        {.in_use = p.device->caps().render_passes,
         .render_passes = pipelines.render_passes + replay.passes().counters().render_passes_made,
         .framebuffers = p.framebuffers->made(),
         .live_framebuffers = p.framebuffers->size()});
    const IndirectCountCounters counts = p.indirect_counts->counters();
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
    // A motion pass can exist without compiler counts. The line is then still written, with zero
    // made, failed and milliseconds, while refused, passes and drawn come from the pass itself.
    if (const MotionPass* motion_pass = p.upscaler->motion_pass()) {
        const MotionPassCounts& motion = motion_pass->counts();
        // The compiler's counts are loaded one by one, so they are not a single snapshot if a
        // compile ends in between. Its time is held in microseconds and divided as a double, which
        // keeps the fraction: 2500 becomes 2.5 ms.
        const MotionCompilerCounts* made = motion_pass->compiler_counts();
        text += motion_pipeline_line({.made = made ? std::uint64_t(made->made.load()) : 0,
                                      .failed = made ? std::uint64_t(made->failed.load()) : 0,
                                      .refused = std::uint64_t(motion_pass->refused_stages()),
                                      .ms = made ? double(made->microseconds.load()) / 1000 : 0,
                                      .passes = std::uint64_t(motion.passes),
                                      .drawn = std::uint64_t(motion.drawn)});
    }
    // Written even when there are no draws, with zero as the first figure, because tessellation
    // pipelines are counted by the pipelines and not by the draws.
    text += tessellation_line(replay.draws() ? replay.draws()->counters().tessellated : 0,
                              p.pipelines->tessellation_pipelines());
    // The on/off flag comes from the settings and the tallies from the replay, so the line can
    // show what was counted even with shadowing switched off.
    if (const Draws* draws = replay.draws())
        text += shadow_line(
            shadow_figures(s.replay.draws.shadow, draws->counters(), replay.dynamic_state()));
    text += eviction_report(p.coherence->counters(), s.coherence.record_limit);
    const texture::DecodeCounts decoded = p.textures->decode_counts();
    text += astc_line(decoded.hdr, decoded.rejected);
    // The pipeline figure adds four separate counters: 20 made, 5 linked, 3 compute and 2
    // tessellation give 30. The sum in render_totals has no tessellation term, so the two figures
    // can differ in one run.
    text += drawing_part_line({.images = p.textures->live_images(),
                               .pipelines = pipelines.made + pipelines.linked + pipelines.compute +
                                            p.pipelines->tessellation_pipelines(),
                               .shader_modules = p.stages->counts().made,
                               .samplers = replay.samplers(),
                               .lost_bytes = p.allocator->totals().lost_bytes});
    return text;
}

// What the present's and the replay's parts did in the run, said before they go.
std::string run_lines(const RendererParts& p, const ProfileHooks& hooks,
                      std::uint64_t deadline_arms) {
    std::string text;
    // No flash line is written when the run has no flash part, so a missing line differs from one
    // that reports zero flashes.
    if (p.flash) {
        const FlashCounters& flashes = p.flash->counters();
        text += flash_line(
            {.looked_at = flashes.looked_at, .flashes = flashes.flashes, .jumps = flashes.jumps});
    }
    // The pictures are counted by the generator, but the number shown ahead of their frame is
    // counted by the caller and passed in. It is dropped from the text when there is no generator.
    if (p.generated)
        text += fmt::format("nvn_vk_fg: {} generated pictures, {} shown ahead of their frame\n",
                            p.generated->counters().pictures, deadline_arms);
    // These four reports are joined unconditionally, so the replay and the coherence part must
    // exist when this runs. Each report has to bring its own line ending, as nothing is put
    // between them.
    text += p.replay->report() + hooks.wide_report() + coherence_report(p.coherence->counters()) +
            guard_report(p.coherence->counters());
    if (const SceneWatch* watch = p.upscaler->scene_watch())
        text += watch->report();
    return text;
}

// Sets textures made ahead of use beside those made at use. The two sides keep time differently:
// the ahead counters hold durations, which go through `ms`, while the first-use sums are already
// in milliseconds and are copied as they are.
TextureUseFigures texture_use_figures(const RendererParts& p, const FirstUse& first_use) {
    const auto ms = [](std::chrono::nanoseconds span) {
        return std::chrono::duration<double, std::milli>(span).count();
    };
    const TexturesAheadCounters& ahead = p.textures_ahead->counters();
    const TextureUseSums& at_use = first_use.textures();
    return {.made_ahead = ahead.made,
            .made_ahead_bytes = ahead.made_bytes,
            .made_ahead_ms = ms(ahead.make_time),
            .longest_walk_ms = ms(ahead.longest_walk),
            .at_use = at_use.count,
            .at_use_ms = at_use.ms,
            .at_use_in_fights = at_use.in_fights,
            .at_use_in_fights_ms = at_use.in_fights_ms};
}

// Gathers the figures on scaled rendering from the textures, the shader stages, the present job
// and the replay. `scaled` is the caller's word and is passed on unchanged; the counters are
// filled in either way, so a run without scaling can be compared with one that has it.
ScaleFigures scale_figures(RendererParts& p, bool scaled) {
    const auto& replay = p.replayed();
    const TextureCounters& textures = p.textures->counters();
    const StageCounts stages = p.stages->counts();
    const PresentCounters& presents = p.present_job().counters();
    ScaleFigures figures{.scaled = scaled,
                         .scale = p.textures->scale().output,
                         .ui_native = p.textures->scale().ui_native,
                         .depth_left_out = replay.passes().counters().depth_left_out,
                         .kept_at_game_size = p.textures->scale_lists().never_scaled.size(),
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
    // The last three groups depend on parts that may be absent. Each is filled after the main
    // initialiser, and its fields keep their defaults when the pointer is null.
    if (const Draws* draws = replay.draws())
        figures.store_full_draws = draws->counters().store_full;
    if (const StageResources* resources = replay.resources())
        figures.mist_depth_reads = resources->counters().mist_substitutions;
    if (const ScaledVariants* variants = p.shader_work->scaled_variants()) {
        // Taken by value once, so the four figures below come from the same reading.
        const ScaledVariantCounts ahead = variants->counts();
        figures.ahead_made = ahead.made;
        figures.ahead_cached = ahead.in_cache;
        figures.ahead_not_reached = ahead.not_reached;
        figures.ahead_stages = ahead.queued;
    }
    return figures;
}

// One heading line, then one line for each message id. An empty log gives an empty string and no
// heading, so the caller can append or test the result directly.
std::string validation_summary(const ValidationLog& validation) {
    auto entries = validation.summary();
    if (entries.empty())
        return {};
    // Most frequent first, with equal counts ordered by id so that the same log prints in the same
    // order each time. For b with 5, c with 9 and a with 5, the order is c, a, b. The comparison
    // must stay strict, as sorting needs: two equal entries must compare false both ways.
    std::ranges::sort(entries, [](const auto& a, const auto& b) {
        return a.count > b.count || (a.count == b.count && a.id < b.id);
    });
    // The first number is how many different ids were seen, the second is the log's own count of
    // messages.
    std::string text = fmt::format("vk-validation summary: {} message ids, {} messages\n",
                                   entries.size(), validation.count());
    // Counts are right-aligned in eight columns, and "error" carries two spaces to match the seven
    // letters of "warning", so the ids line up.
    for (const auto& entry : entries)
        text += fmt::format("vk-validation summary: {:8} {} {}\n", entry.count,
                            entry.error ? "error  " : "warning", entry.id);
    return text;
}

// These are totals at the moment of the call. To learn what one stretch of the run cost, a caller
// has to take the counts before and after it and subtract.
FirstUseCounts first_use_counts(const RendererParts& p) {
    const PipelineCounts pipelines = p.pipelines->counts();
    const TextureCounters& textures = p.textures->counters();
    // A pipeline counts as compiled both when a draw was held to make it and when one waited for
    // it, so 3 holds and 2 waits give 5. Linked pipelines are kept apart.
    return {.linked = pipelines.linked,
            .compiled = pipelines.pipeline_holds + pipelines.waited,
            .signatures = pipelines.pass_signatures,
            .textures = textures.made_or_read,
            .texture_bytes = textures.uploaded_bytes,
            .pipeline_ms = pipelines.hold_ms,
            .texture_time = textures.made_or_read_time};
}

// Sets `timed` without looking at the settings; render_totals makes that check before it calls.
// Another caller must do the same, or figures will be marked as timed when timing was off.
PrepTotals prep_totals(const RendererParts& p, const RendererSettings& s) {
    const Replay& replay = p.replayed();
    PrepTotals prep{.timed = true,
                    .textures_resolved = replay.texture_bindings().counters().resolved,
                    .textures_from_memo = replay.texture_bindings().counters().answered,
                    .shadow = s.replay.draws.shadow};
    // Copies as many steps as the draws count, so `prep.steps` must have at least that many
    // elements. A step added to the draws' array needs room here too.
    if (const Draws* draws = replay.draws())
        std::ranges::copy(draws->counters().prep, prep.steps.begin());
    if (const DynamicState* dynamic = replay.dynamic_state()) {
        prep.dynamic_recorded = dynamic->counters().recorded;
        prep.dynamic_left_out = dynamic->counters().left_out;
    }
    // Reused slot sets and reused texture sets stay separate here, whereas render_totals adds them
    // into one `sets_reused`. The number of slot sets allocated comes from the bindings object and
    // not from its counters.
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
    prep.watch = p.textures->write_watch_timing();
    return prep;
}

// Fills one flat struct from nearly every part, so that a reader needs no access to the parts
// themselves. Flags such as `vertex_kept`, `second_recorder` and `gpu_counts` are set only when
// their part is in use, which lets a reader tell a real zero from a figure that was not gathered.
RenderTotals render_totals(const RendererParts& p, const RendererSettings& s,
                           const RendererTallies& t) {
    RenderTotals totals{.batch_replay = t.batch_replay_time,
                        .gpu_wait = p.stream->counters().fence_wait_time,
                        .present = t.present_time,
                        .gpu_timing = s.frames.gpu_time,
                        .gpu_time = p.stream->counters().gpu_time,
                        .gpu_time_samples = p.stream->counters().gpu_time_samples,
                        .submissions = p.stream->counters().submissions};
    const Replay& replay = p.replayed();
    if (const Draws* draws = replay.draws()) {
        totals.draws = draws->counters().draws;
        totals.draws_left_out = draws->counters().skipped;
        totals.compute_vertex_draws = draws->counters().computed_vertex_draws;
    }
    const PipelineCounts pipelines = p.pipelines->counts();
    // The dispatches' share is assigned here and the draws' share is added afterwards. The order
    // matters: an assignment after the addition would lose the holds. With 3 pipelines made at
    // dispatch and 5 pipeline holds the result is 8; without dispatches it is the default plus 5.
    if (const Dispatches* dispatches = replay.dispatches()) {
        totals.dispatches = dispatches->counters().dispatches;
        totals.pipelines_not_ahead = dispatches->counters().pipelines_made_at_dispatch;
    }
    totals.pipelines_not_ahead += pipelines.pipeline_holds;
    // These times come from the shared statistics and not from a part of this renderer. The tally
    // holds plain numbers of nanoseconds, which are given their unit here.
    const Tally<TimeCategory>& spent = statistics().nanoseconds;
    totals.dispatch_time = std::chrono::nanoseconds(spent[TimeCategory::dispatch]);
    totals.draw_preparation = std::chrono::nanoseconds(spent[TimeCategory::prep]);
    // Time spent compiling in place and time spent waiting for a compile are both delays to the
    // caller, so they are summed: 12 ms held and 3 ms waited give 15. Shader stages are summed the
    // same way below.
    totals.pipeline_ms = pipelines.pipeline_hold_ms + pipelines.wait_ms;
    totals.shader_module_ms = pipelines.stage_hold_ms + pipelines.stage_wait_ms;
    if (p.descriptors)
        totals.sets_allocated = p.descriptors->allocated();
    if (const DescriptorBindings* sets = replay.descriptor_bindings())
        totals.sets_reused = sets->counters().reused_sets + sets->counters().texture_sets_reused;
    totals.command_buffers = p.stream->counters().command_buffers;
    totals.timeline = p.timeline.totals();
    totals.split_submissions = replay.passes().counters().splits;
    totals.split = replay.passes().split();
    totals.game_fence_waits = p.syncs->fence_waits();
    // Left at its default when preparation timing is off, so the prep figures cost nothing in that
    // case.
    if (s.replay.draws.prep_time)
        totals.prep = prep_totals(p, s);
    const TextureCounters& textures = p.textures->counters();
    totals.images = textures.images;
    totals.live_images = p.textures->live_images();
    totals.views = p.textures->live_views();
    totals.uploads = textures.uploads;
    totals.uploaded_bytes = textures.uploaded_bytes;
    totals.shader_modules = p.stages->counts().made;
    totals.pipelines = pipelines.made + pipelines.linked + pipelines.compute;
    // Counts three kinds of delay together: stages held for, pipelines held for and pipelines
    // waited for. note_flash_work uses the same sum, and the two should be changed together if
    // their figures are to agree.
    totals.holds = pipelines.stage_holds + pipelines.pipeline_holds + pipelines.waited;
    totals.hold_ms = pipelines.hold_ms;
    totals.longest_hold_ms = pipelines.longest_hold_ms;
    totals.ring_wraps = p.ring->restarts();
    totals.ring_ranges = p.ring->counters().puts;
    totals.ring_bytes = p.ring->counters().put_bytes;
    if (const StageResources* resources = replay.resources()) {
        totals.ring_copies_reused = resources->counters().copies_reused;
        totals.feedback_passes = resources->counters().feedback;
    }
    // The kept buffers exist only when vertex data is being kept. Mind the names in this block:
    // `unwatched` goes to `kept_refused`, while `unwatched_streams` and `unwatched_bytes` go to
    // the fields that carry their own names.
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
    const CoherenceCounters coherence = p.coherence->counters();
    // Any mode other than `never` counts as keeping, so a mode added later is reported as keeping
    // too.
    totals.compute_kept = s.coherence.keep != KeepMode::never;
    totals.compute_taken_from_kept = coherence.taken_from_kept;
    totals.compute_fills = coherence.fills;
    totals.compute_fill_bytes = coherence.fill_bytes;
    totals.compute_evicted = coherence.evicted;
    totals.compute_unwatched_takes = coherence.unwatched_takes;
    totals.compute_landings = coherence.landings;
    totals.compute_landed_bytes = coherence.landed_bytes;
    totals.copy_back = coherence.landing_time;
    totals.copy_back_wait_at_batch_start = coherence.batch_start_wait_time;
    // The same counter as `compute_landed_bytes` above, given again among the copy-back figures.
    // Adding the two fields would count each landed byte twice.
    totals.copied_back_bytes = coherence.landed_bytes;
    totals.copy_backs_in_batch = coherence.forced_in_batch;
    totals.copy_back_waits = coherence.waits;
    totals.copy_back_wait_time = coherence.wait_time;
    totals.compute_buffers_made = coherence.buffers_made;
    totals.guest_written_words = coherence.words_guest_written;
    totals.conflicting_words = coherence.conflicts;
    totals.sync_answers = coherence.sync_answers;
    totals.busy_sync_answers = coherence.busy_sync_answers;
    if (p.recorder) {
        totals.second_recorder = true;
        totals.recorded_commands = p.recorder->counters().ops;
        totals.recorder_drains = p.recorder->counters().drains;
        totals.recorder_drains_waited = p.recorder->counters().drains_waited;
    }
    // In cpu mode the flag and the three counts keep their defaults, even though the part exists.
    if (p.indirect_counts && p.indirect_counts->mode() != IndirectCountMode::cpu) {
        totals.gpu_counts = true;
        totals.count_passes = p.indirect_counts->counters().passes;
        totals.count_records = p.indirect_counts->counters().records;
        totals.count_refused = p.indirect_counts->counters().refused;
    }
    const MemoryTotals memory = p.allocator->totals();
    totals.block_bytes = memory.block_bytes;
    totals.handed_out = memory.handed_out;
    totals.system_bytes = memory.system_bytes;
    totals.lost_bytes = memory.lost_bytes;
    return totals;
}

// FSR 3.1's passes are built in or not: without them no upscaler runs, and the scene is drawn

void note_flash_work(const RendererParts& p, FlashWork& seen, FlashRecord& record) {
    // Works out how much was uploaded, linked, held for and made since the last call and writes it
    // into the record. Call it once for each frame: a second call in the same frame would report
    // only what happened between the two. With a fresh `seen`, the first record holds everything
    // counted so far.
    const TextureCounters& textures = p.textures->counters();
    const PipelineCounts pipelines = p.pipelines->counts();
    const FlashWork now{
        .uploads = textures.uploads,
        .linked = pipelines.linked,
        .holds = pipelines.stage_holds + pipelines.pipeline_holds + pipelines.waited,
        .pipelines = pipelines.made + pipelines.compute,
        .modules = p.stages->counts().made,
        .images = textures.images};
    // Stores the new reading and returns the old one in a single step. The new reading must be
    // complete before this, and the differences must use `then`, since `seen` already holds `now`.
    const FlashWork then = std::exchange(seen, now);
    // If uploads stood at 120 last time and stand at 127 now, the frame's share is 7. The counters
    // are expected to grow, and by no more than an int can hold between two calls.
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

// Fills one ShaderStatistics step by step and formats it at the end. The shader work must exist,
// while the helpers it may own, such as prediction, workers, warm-up and store preparation, are
// each tested.
std::string shader_statistics_text(const RendererParts& p, const RendererTallies& t) {
    const ShaderWork& work = *p.shader_work;
    ShaderStatistics statistics{.dynamic_vertex_input = p.device->caps().vertex_input_dynamic,
                                .layouts = p.vertex_layouts->count(),
                                .layouts_read = t.layouts_read,
                                .layouts_new = p.vertex_layouts->entered(),
                                .layout_lookups = p.vertex_layouts->lookups(),
                                .pipelines = p.pipelines->counts(),
                                .mode = p.pipelines->features().libraries,
                                .libraries = p.pipelines->library_counts(),
                                .skip_mode = t.pipeline_skip,
                                .stages = p.stages->counts(),
                                .ahead = work.ahead() ? work.ahead()->counts() : AheadCounts{}};
    // A prediction is taken to come with a lookahead, whose time is read here without a test of
    // its own. Whoever sets up one must set up the other.
    if (const PipelinePrediction* prediction = work.prediction()) {
        statistics.predicted = prediction->counts().sent_ahead;
        statistics.predicted_not_made = prediction->counts().stages_not_made;
        statistics.lookahead_ms =
            std::chrono::duration<double, std::milli>(work.lookahead()->counters().time).count();
    }
    const SkipCounts skips = p.pipelines->skip_counts();
    statistics.draws_left_out = skips.draws;
    statistics.frames_left_out = skips.frames;
    statistics.left_out_for_stage = skips.for_stage;
    statistics.left_out_for_pipeline = skips.for_pipeline;
    if (const ShaderWorkers* workers = work.workers())
        statistics.handover = workers->counts();
    if (const WarmUp* warm = work.warm())
        statistics.warm = warm->counts();
    statistics.background = p.shader_work->scheduler().counts()[JobList::background];
    // Takes whole milliseconds, unlike the helper of the same name in texture_use_figures, which
    // takes nanoseconds. A finer duration will not convert to this parameter by itself, so a
    // barrier time changed to microseconds would stop compiling here.
    const auto ms = [](std::chrono::milliseconds span) {
        return static_cast<double>(span.count());
    };
    if (const StorePreparation* preparation = work.preparation()) {
        // Read once, so that the test and the label below agree even if the preparation ends
        // meanwhile. In any other state no preparation section is filled in. One that is still
        // running is reported as not finished.
        const PreparationState state = preparation->counters().current();
        if (state == PreparationState::preparing || state == PreparationState::finished)
            statistics.preparation = PreparationExit{
                .report = preparation->report_line(state == PreparationState::finished
                                                       ? "report (finished)"
                                                       : "report (NOT finished)"),
                .fight_frames = preparation->fight_frames_while_running(),
                .workers_raised = work.scheduler().counts().raised,
                .container_waits = p.barrier ? p.barrier->counters().container_waits : 0,
                .container_ms = p.barrier ? ms(p.barrier->counters().container_time) : 0};
    }
    if (p.barrier) {
        const LoadingBarrierCounters& held = p.barrier->counters();
        statistics.barrier = {.held = held.held,
                              .ms = ms(held.total),
                              .longest_ms = ms(held.longest),
                              .time_outs = held.time_outs,
                              .shown_again = held.shown_again,
                              .thin_bar_frames = t.thin_bar_frames};
    }
    const Replay& replay = p.replayed();
    const CopyCounters& copies = replay.copies().counters();
    // This replaces the whole struct, and members not named go back to their defaults. The landed
    // figures must therefore be set after it, as they are below.
    statistics.read_backs = {.recorded = copies.linear_read_backs,
                             .other_kind = copies.linear_unfit,
                             .over_limit = copies.read_back_submits};
    if (p.read_backs) {
        const LinearReadBackCounters& landed = p.read_backs->counters();
        statistics.read_backs.landed = landed.landed;
        statistics.read_backs.landed_bytes = landed.landed_bytes;
        statistics.read_backs.ms = std::chrono::duration<double, std::milli>(landed.time).count();
        statistics.read_backs.dropped = landed.skipped;
    }
    statistics.targets = replay.passes().target_rows().rows();
    // The same order rule holds for the texture sets: this assignment resets `dummies`, so the
    // resources' count of view mismatches has to be written afterwards.
    if (const DescriptorBindings* sets = replay.descriptor_bindings())
        statistics.texture_sets = {.reused = sets->counters().texture_sets_reused,
                                   .collisions = sets->counters().texture_set_collisions};
    if (const StageResources* resources = replay.resources())
        statistics.texture_sets.dummies = resources->counters().view_mismatches;
    return shader_statistics(statistics);
}

// KS_VK_WARM, where pipelines are made whole: the cached fragment stages compiled ahead, after

void write_gpu_times(const RendererParts& p, const RendererSettings& s) {
    // The file is written only if the settings name one and at least one frame was timed, so an
    // existing file is left alone otherwise. The result of the write is ignored, so a failure does
    // not show here.
    const std::vector<float>& times = p.stream->frame_gpu_ms();
    if (!s.gpu_times_file || times.empty())
        return;
    std::string text;
    // Frames without a positive time are skipped but keep their number, so gaps stay visible.
    // Times of 4.2, 0 and 5 give the lines "0 4.200" and "2 5.000".
    for (std::size_t frame = 0; frame < times.size(); ++frame)
        if (times[frame] > 0)
            text += fmt::format("{} {:.3f}\n", frame, times[frame]);
    (void)write_file(*s.gpu_times_file, bytes_of(text));
}

}  // namespace ks::gfx::vk
