/*
 * Turns a snapshot of the run's counters into the text of the log, one printf-style block after
 * another appended to a single string. It reads nothing but the structure passed in and changes
 * nothing, so the numbers are as consistent as the caller's snapshot. Some blocks depend on an
 * optional part being present or on a counter being nonzero; the others are printed even when all
 * their numbers are zero. Arguments are matched to the formats by position and type alone, so a
 * format and its argument list have to be changed together.
 */
#include "gfx/vulkan/pipelines/shader_statistics.h"

#include <chrono>

#include "core/printf.h"

namespace ks::gfx::vk {
namespace {

// The formats use %lld, and a variadic call does not convert its arguments, while std::uint64_t is
// unsigned long on some platforms. The cast makes the type match everywhere.
long long n(std::uint64_t value) { return static_cast<long long>(value); }

}  // namespace

std::string shader_statistics(const ShaderStatistics& s) {
    std::string text;
    // Vertex layouts are part of a pipeline only where the device cannot set the vertex input
    // dynamically, so elsewhere this line is left out.
    if (!s.dynamic_vertex_input)
        text += core::string_printf(
            "nvn_vk_vlay: no dynamic vertex input: %ld vertex layouts (%lld from "
            "../cache/vk/vlayouts.bin, %lld new in this run), %lld looked up in the table (the "
            "draw before had another)\n",
            static_cast<long>(s.layouts), n(s.layouts_read), n(s.layouts_new), n(s.layout_lookups));
    // Without libraries in use there is nothing to read a count from, and zero stands in. The line
    // then still appears if a whole pipeline was refused.
    const std::uint64_t refused_libraries = s.libraries ? s.libraries->refused : 0;
    if (refused_libraries != 0 || s.pipelines.refused != 0)
        text += core::string_printf(
            "nvn_vk_fail: the driver refused %lld libraries (their pipelines made whole) and %lld "
            "whole pipelines (%lld draws left out); the \"THE DRIVER REFUSED\" lines name the "
            "stages\n",
            n(refused_libraries), n(s.pipelines.refused), n(s.pipelines.refused_draws));
    // The library lines, with their feedback and relink counts, are printed as a group or not at
    // all. The shared-vertex and fragment-only numbers in the first of them come from the pipeline
    // counts, not from the library counts.
    if (const std::optional<LibraryCounts>& l = s.libraries) {
        text += core::string_printf(
            "nvn_vk_gpl: pair libraries compiled by the workers: %lld (%.0f ms of worker time; "
            "%lld of them asked for as shared vertex stage x fragment stage without a program of "
            "its own: %d such fragment stages, %d shared vertex stages); PAIR LIBRARY COMPILED AT "
            "A DRAW (a hold): %lld, %.1f ms, longest %.2f ms; waited for at a draw or by a worker: "
            "%lld, %.1f ms | pipelines LINKED at a draw from ready libraries: %lld (%lld in fight "
            "frames), %.1f ms in all, longest %.2f ms; linked by workers: %lld, %.0f ms; %d "
            "fragment output libraries\n",
            n(l->libraries_by_others.count), l->libraries_by_others.ms, n(s.pipelines.cross_pairs),
            static_cast<int>(s.pipelines.fragment_only),
            static_cast<int>(s.pipelines.shared_vertex), n(l->libraries_at_draw.count),
            l->libraries_at_draw.ms, l->libraries_at_draw.longest_ms, n(l->waits), l->wait_ms,
            n(l->links_at_draw.count), n(l->links_at_draw_in_fight), l->links_at_draw.ms,
            l->links_at_draw.longest_ms, n(l->links_by_others.count), l->links_by_others.ms,
            static_cast<int>(l->output_libraries));
        // Both sides have the same fields: `a` is for compiling stage libraries and `b` for
        // linking them. The arguments give the overall numbers of both first, then the fight-frame
        // numbers of both.
        const FeedbackCounts& a = l->library_feedback;
        const FeedbackCounts& b = l->link_feedback;
        text += core::string_printf(
            "nvn_vk_feedback: the driver's creation feedback: stage libraries: %lld pipeline-cache "
            "HITS, %lld COMPILED NOW (%.0f ms of driver time), %lld without feedback | links: %lld "
            "hits, %lld compiled now (%.0f ms), %lld without feedback | on the render thread in "
            "FIGHT frames: libraries %lld hits (%.1f ms) / %lld compiled (%.1f ms); links %lld "
            "hits (%.1f ms) / %lld not hits (%.1f ms)\n",
            n(a.hits), n(a.compiled), a.driver_ms, n(a.without), n(b.hits), n(b.compiled),
            b.driver_ms, n(b.without), n(a.fight_hits), a.fight_hit_ms, n(a.fight_not_hits),
            a.fight_not_hit_ms, n(b.fight_hits), b.fight_hit_ms, n(b.fight_not_hits),
            b.fight_not_hit_ms);
        // Any mode other than pairs is printed as 2, which relies on this block being reached only
        // with libraries in use.
        text += core::string_printf(
            "nvn_vk_gpl: mode %s; pipelines linked again with optimisation by the workers: %lld "
            "of %lld queued, %.0f ms of worker time\n",
            s.mode == LibraryMode::pairs ? "1 (a library per stage pair)"
                                         : "2 (a library per stage)",
            n(l->relinks), n(l->relinks_queued), l->relink_ms);
    }
    // Bytes are divided as floating point, so part megabytes show: 1,572,864 bytes print as 1.5
    // MB.
    const ReadBackExit& r = s.read_backs;
    text += core::string_printf(
        "nvn_vk_linread: texels the game reads on the CPU: %lld read-backs recorded, %lld landed "
        "in guest memory (%.1f MB, %.1f ms of render-thread time), %lld dropped (texture "
        "finalized), %lld images of another kind, %lld over the per-buffer limit\n",
        n(r.recorded), n(r.landed), static_cast<double>(r.landed_bytes) / (1024.0 * 1024.0), r.ms,
        n(r.dropped), n(r.other_kind), n(r.over_limit));
    // Printed in both modes, so a log also shows which mode was set when no draw was left out.
    text += core::string_printf(
        "nvn_vk_skip: shader_wait = %s; draws left out because a stage or pipeline was not ready: "
        "%lld in %lld frames (stage not ready %lld, pipeline not ready %lld)\n",
        s.skip_mode ? "skip (near a fight)" : "hold (the default)", n(s.draws_left_out),
        n(s.frames_left_out), n(s.left_out_for_stage), n(s.left_out_for_pipeline));
    // Without an index these counters have nothing to tell, so the line depends on the flag rather
    // than on their values.
    if (s.handover.indexed)
        text += core::string_printf(
            "nvn_vk_prep: containers announced whole from the index: %lld because a pool was laid "
            "over their code, %lld because one of their programs was handed over (%lld of all "
            "these while IN A FIGHT), %lld variations queued; pools looked up: %lld found in the "
            "index, %lld not; programs handed over whose variation several files hold (no "
            "container named): %lld; header searches not made near a fight: %lld\n",
            n(s.handover.announced_by_pool), n(s.handover.announced),
            n(s.handover.announced_in_fight), n(s.handover.announced_variations),
            n(s.handover.pools_found), n(s.handover.pools_not_found), n(s.handover.held_by_several),
            n(s.handover.searches_spared_in_fight));
    // The report goes in as it stands and nothing is added after it, so it has to bring its own
    // line break.
    if (const std::optional<PreparationExit>& prep = s.preparation) {
        text += prep->report;
        text += core::string_printf(
            "nvn_vk_prep: fight frames that passed while it ran: %lld; times the render thread "
            "raised the workers' priority because it had to wait for one: %lld; loading-screen "
            "frames that also waited for the containers kept in memory: %lld, %.0f ms in all\n",
            n(prep->fight_frames), n(prep->workers_raised), n(prep->container_waits),
            prep->container_ms);
    }
    // Covers two things: frames held back for the workers, with their total and longest time, and
    // the presents that kept a progress bar moving or drew it over normal frames.
    const BarrierExit& b = s.barrier;
    text += core::string_printf(
        "nvn_vk_barrier: loading-screen frames held for the workers: %lld, %.0f ms in all, longest "
        "%.0f ms, time-outs %lld | progress bar: %lld extra presents of a held loading screen, "
        "%lld normal frames with the thin bar (store / preparation running, no fight near)\n",
        n(b.held), b.ms, b.longest_ms, n(b.time_outs), n(b.shown_again), n(b.thin_bar_frames));
    // One line for each row in the order given, and none for an empty list. Formats are printed as
    // hexadecimal numbers, not as names.
    for (const RenderTargetRow& row : s.targets)
        text += core::string_printf(
            "nvn_vk_rt: %d x %d (mip level %d), %d colour targets (first format 0x%x), depth "
            "format 0x%x: %lld passes, %lld of them in fight frames, first in frame %lld\n",
            row.shape.width, row.shape.height, static_cast<int>(row.shape.level),
            static_cast<int>(row.shape.colours), row.shape.first_format, row.shape.depth_format,
            n(row.passes), n(row.fight_passes), static_cast<long long>(row.first_frame));
    // A matching hash alone does not let a set be reused. The lists are compared in full, and the
    // second number counts the hits where that comparison failed.
    const TextureSetExit& t = s.texture_sets;
    text += core::string_printf(
        "nvn_vk: texture descriptor sets: %lld reused after a full comparison of their lists, "
        "%lld hash hits with a different list (given a set of their own); samplers given a dummy "
        "because the texture is of another kind than the shader declares: %lld\n",
        n(t.reused), n(t.collisions), n(t.dummies));
    // Shared by the stage, hold, worker and container scan lines below.
    const PipelineCounts& p = s.pipelines;
    text += core::string_printf(
        "nvn_vk_stages: %lld stages made in this run (%lld could not be made): %lld from the "
        "records of earlier runs, %lld translated now, %lld texts compiled now, %lld SPIR-V files "
        "reused; pipelines: %lld made whole, %lld linked from libraries, %lld compute\n",
        n(s.stages.made), n(s.stages.failed), n(s.stages.from_records), n(s.stages.translated),
        n(s.stages.compiled), n(s.stages.spirv_reused), n(p.made), n(p.linked), n(p.compute));
    // The number of holds is the sum of the four kinds listed in brackets: 3 stages made, 2 stages
    // waited for, 1 pipeline made and 4 waited for give 10. The total time is a counter of its own
    // and is not added up here, so a new kind of hold must be put into the sum and into that
    // counter.
    text += core::string_printf(
        "nvn_vk_m4: holds of the render thread at a draw: %lld, %.0f ms in all, longest %.1f ms "
        "(stage made at the draw %lld / %.0f ms, stage waited for %lld / %.0f ms, pipeline made at "
        "the draw %lld / %.0f ms, pipeline waited for %lld / %.0f ms)\n",
        n(p.stages_made_at_draw + p.stage_waits + p.pipeline_holds + p.waited), p.hold_ms,
        p.longest_hold_ms, n(p.stages_made_at_draw), p.stage_hold_ms, n(p.stage_waits),
        p.stage_wait_ms, n(p.pipeline_holds), p.pipeline_hold_ms, n(p.waited), p.wait_ms);
    // The workers' stages are what remains of all stages made after taking off those made at a
    // draw. The counts are unsigned, so the difference is held at zero: 5 made with 7 at draws
    // gives 0, where a plain subtraction would wrap to a huge number. The hold time is a chrono
    // duration, converted to fractional milliseconds so that no unit is assumed.
    text += core::string_printf(
        "nvn_vk_m4: workers: %lld programs handed over, %lld stages made by them, %lld pipelines "
        "made by them; look-ahead: %lld pipelines and %lld draws with stages still to make sent "
        "ahead, %.0f ms of reading in all; blind prediction: %lld keys, %lld used; pass "
        "signatures %d; nvnProgramSetShaders held its caller %lld times, %.0f ms in all\n",
        n(s.handover.programs),
        n(s.stages.made > p.stages_made_at_draw ? s.stages.made - p.stages_made_at_draw : 0),
        n(p.by_workers), n(s.predicted), n(s.predicted_not_made), s.lookahead_ms,
        n(p.blind_predicted), n(p.blind_predictions_used), static_cast<int>(p.pass_signatures),
        n(s.handover.holds),
        std::chrono::duration<double, std::milli>(s.handover.hold_time).count());
    // Left out when the warm-up did not run or had neither planned nor finished a compile. The
    // time shown is an average over the finished ones, 600 ms over 12 giving 50 ms each, and the
    // test on the count avoids dividing by zero when plans exist but none has finished.
    if (s.warm && (s.warm->planned != 0 || s.warm->finished != 0))
        text += core::string_printf(
            "nvn_vk_warm: compiles of stages by Metal ahead in this run: %lld of %lld (%.0f ms "
            "each), %lld left out (a pipeline of the game had them compiled), %lld refused or "
            "without their files\n",
            n(s.warm->finished), n(s.warm->planned),
            s.warm->finished ? s.warm->ms / static_cast<double>(s.warm->finished) : 0.0,
            n(s.warm->left_out), n(s.warm->refused));
    // These counters tell searches that were really made from those answered by an interval
    // already known to be empty; the scan line below reads its counts from the same structure.
    const PoolSearchCounts& search = s.handover.pool_search;
    text += core::string_printf(
        "nvn_vk_cscan: searches for a container header: %lld made (%lld given up at their time "
        "budget); answered by an interval a failed search had proved empty: %lld at once, %lld "
        "after looking at the steps above it\n",
        n(search.searches), n(search.timeouts), n(search.slot_answers), n(search.interval_answers));
    // Copied code is given in whole kilobytes, rounded down, so 1,535 bytes print as 1. The
    // pipelines made for pass signatures and the background jobs come from other counters than the
    // rest of the line.
    text += core::string_printf(
        "nvn_vk_cscan: container scan %s: %lld containers scanned (%d known), %lld variations, "
        "%lld handed to the workers (%lld KB of code copied), %lld pairs found, %.0f ms of the "
        "guest threads' time; pipelines made for a container's pass signatures: %lld (counted in "
        "the keys above), background jobs %lld queued / %lld done\n",
        s.handover.pool_search_on ? "on" : "off (KS_VK_CSCAN=0)", n(search.scanned), search.records,
        n(search.variations), n(search.programs), n(search.copied_bytes / 1024), n(search.pairs),
        search.ms, n(p.container_predicted), n(s.background.queued), n(s.background.done));
    return text;
}

}  // namespace ks::gfx::vk
