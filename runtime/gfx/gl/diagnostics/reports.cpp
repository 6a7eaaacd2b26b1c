/*
 * Turns the renderer's counters into text for two reports. The exit report joins blocks built from
 * running totals, taken partly from the renderer's own `counts` and partly from the shared
 * `statistics()`, with the debug output's report placed between them. The periodic report instead
 * subtracts snapshots kept in PeriodReport from the present totals and divides by the number of
 * frames, so each call decides where the next period starts. Its second line, on the dummy
 * texture, shows totals again and appears only when there is news.
 */
#include "gfx/gl/diagnostics/reports.h"

namespace ks::gfx::gl {
namespace {

using core::string_printf;
using enum Count;

// Dividing by this is integer division and rounds down: 1,572,864 bytes are reported as 1 MB, and
// anything below 1,048,576 as 0.
constexpr std::int64_t megabyte = 1 << 20;
constexpr std::int64_t frames_per_dummy_line = 3000;

// Reads the shared statistics. The bare names used beside it, such as `views`, are members of
// Count and index the renderer's own `counts`, so the two sets must not be mixed up when a figure
// is added.
std::int64_t total(Counter counter) { return statistics().counts[counter]; }

// The arguments follow the order of the placeholders across both lines of text, so a new figure
// has to be inserted at the same position in both lists.
std::string resource_lines() {
    return string_printf(
        "nvn_gl: textures %lld (uploads %lld, %lld MB, views %lld, bindless handles %lld, unmapped "
        "formats %lld), framebuffers %lld (%lld incomplete)\n"
        "nvn_gl: nvnProgramSetShaders calls %ld, stages compiled %lld, rejected %lld, GL errors "
        "%lld, streamed %lld MB\n",
        total(Counter::textures), total(Counter::uploads),
        total(Counter::uploaded_bytes) / megabyte, counts[views], counts[bindless_handles],
        counts[unmapped_formats], counts[framebuffers], counts[incomplete_framebuffers],
        total(Counter::programs_set), counts[stages_accepted], counts[stages_rejected],
        counts[gl_errors], total(Counter::streamed_bytes) / megabyte);
}

// `stages_built` includes the stages whose binary was loaded from disk, so those are subtracted to
// get what the driver really compiled: 500 built with 420 loaded gives 80.
std::string cache_lines() {
    return string_printf(
        "nvn_gl: shader cache: %lld stages compiled by the driver, %lld taken from the cache by "
        "machine code, %lld by identical GLSL text; texture memory checks: %lld unwritten (write "
        "watch), %lld written and hashed, %lld not watched (hashed)\n"
        "nvn_gl: shader binaries on disk: %lld loaded, %lld compiled and saved by the render "
        "thread, %lld refused by the driver (compiled again)\n",
        counts[stages_built] - counts[binaries_loaded], counts[stages_by_code],
        counts[stages_by_text], total(Counter::textures_unwritten),
        total(Counter::textures_written), total(Counter::textures_unwatched),
        counts[binaries_loaded], counts[binaries_saved], counts[binaries_refused]);
}

std::string pair_lines(const ShaderSettings& settings) {
    std::string text = string_printf(
        "nvn_gl: shader pairs made ready by the workers (KS_PAIR_WARM=%d): %lld from pairs.txt + "
        "%lld programs handed over; %lld warm draws, %lld of them over 8 ms (not in the driver's "
        "cache), %.1f s in all; %lld known already, %lld without binaries or not translated, %lld "
        "stages compiled for it\n"
        "nvn_gl: presents held for shader preparation: %lld times, %.2f s in all\n"
        "nvn_gl: shader pairs drawn (pairs.txt): %lld known at start, %lld added in this run\n",
        settings.pair_warm, counts[listed_pairs_queued], counts[programs_handed_over],
        counts[warm_draws], counts[warm_draws_slow], seconds_of(warm_draws_time),
        counts[pairs_ready_already], counts[pairs_not_ready], counts[pair_stages_saved],
        counts[present_holds], seconds_of(present_holds_time), counts[pairs_known],
        counts[pairs_added]);
    // The linked pair programs have a line only if that mode is on; the lines before and after it
    // are printed in either case.
    if (settings.pair_mode != 0) {
        text += string_printf(
            "nvn_gl: linked pair programs (KS_PAIR=%d): %lld loaded from disk, %lld linked here, "
            "%lld not linkable, %lld binaries refused, %lld draws used one\n",
            settings.pair_mode, counts[pair_programs_loaded], counts[pair_programs_linked],
            counts[pair_programs_unlinkable], counts[pair_programs_refused],
            counts[pair_program_draws]);
    }
    // The time is held in seconds here and shown in milliseconds, so 0.25 s is printed as 250 ms.
    return text + string_printf(
                      "nvn_gl: first draws of a program pair preceded by a discarded point: %lld "
                      "(%lld over 4 ms, %.0f ms in all), not done %lld (counter running or vertex "
                      "stage with side effects)\n",
                      counts[first_draws_warmed], counts[first_draws_slow],
                      seconds_of(first_draws_time) * 1000, counts[first_draws_refused]);
}

// The number of workers and the stages queued and done are asked of the workers themselves; the
// other figures come from `counts`.
std::string worker_lines(const ShaderWorkers& workers) {
    return string_printf(
        "nvn_gl: nvnProgramSetShaders held its caller %lld times, %.1f s in all, while all workers "
        "were compiling\n"
        "nvn_gl: shader variants (variants.txt): %lld known at start, %lld of them queued for the "
        "workers, %lld added in this run\n"
        "nvn_gl: shader workers (%d): %lld stages queued, %lld done (%lld compiled and saved, %lld "
        "already on disk, %lld not translated or not saved)\n",
        counts[game_holds], seconds_of(game_holds_time), counts[variants_known],
        counts[variants_queued], counts[variants_added], workers.count(), workers.queued(),
        workers.done(), counts[worker_stages_saved], counts[worker_stages_on_disk],
        counts[worker_stages_failed]);
}

std::string work_lines() {
    return string_printf(
        "nvn_gl: shaders given with NV assembly text: %ld; with Maxwell machine code only: %ld "
        "(translated to GLSL: %lld stages, not translatable yet: %lld; draws through GLSL: %lld)\n"
        "nvn_gl: compute dispatches %lld (run %lld, skipped %lld), %lld MB copied back to guest "
        "memory, draws using a vertex buffer written by compute in the same frame: %lld\n",
        total(Counter::text_stages), total(Counter::machine_code_stages), counts[stages_translated],
        counts[stages_untranslatable], counts[translated_draws], total(Counter::dispatches),
        counts[dispatches_run], counts[dispatches_skipped],
        total(Counter::read_back_bytes) / megabyte, counts[draws_of_computed_vertices]);
}

}  // namespace

// Each block ends its own lines with a newline, which is why they can be joined without
// separators; a new block has to do the same. Reading the totals resets nothing. The debug part is
// empty when no driver message was kept.
std::string exit_report(const ShaderCache& shaders, const DebugOutput& debug) {
    return resource_lines() + cache_lines() + debug.report() + pair_lines(shaders.settings) +
           worker_lines(shaders.workers) + work_lines();
}

// A call with statistics on moves the snapshots forward, so a second caller would take its counts
// out of the first one's period. `frames` has to be above zero, since it divides every average.
std::string PeriodReport::text(const Settings& settings, std::int64_t frames) {
    return (settings.period_statistics ? statistics_line(frames) : "") + dummy_texture_line();
}

std::string PeriodReport::statistics_line(std::int64_t frames) {
    // The exchange stores the present totals and gives back those of the previous call, which
    // leaves what was counted in between. With 5000 draws then and 5200 now the difference is 200,
    // or 2.0 per frame over 100 frames.
    const Tally<Count> own = counts - std::exchange(counts_, counts);
    // The shared statistics are fetched once, and both differences below use that stored copy.
    // Fetching them again for the subtraction could count an event in this period and once more in
    // the next.
    const Statistics before = std::exchange(statistics_, statistics());
    const Tally<Counter> shared = statistics_.counts - before.counts;
    const Tally<TimeCategory> calls = statistics_.calls - before.calls;
    // The conversion to double comes before the division: 30 uploads in 2000 frames give 0.015,
    // where integers would give 0.
    const auto each = [&](std::int64_t amount) { return double(amount) / frames; };
    // Guest waits are the sum of three wait categories, and reused stages the sum of those matched
    // by machine code and by text.
    return string_printf(
        "nvn_glstats: per frame: guest waits for the render thread %.1f | compute read-backs "
        "(glGetNamedBufferSubData) %.1f | created: textures %.3f, uploads %.3f, framebuffers %.3f, "
        "views %.3f, bindless handles %.3f | shader stages: built %.3f (from disk %.3f), reused "
        "%.3f | draws %.1f: same two programs as the previous draw %.1f; vertex attribute formats "
        "set %.1f, unchanged since last set %.1f; vertex buffer binds %.1f; uniform/constant "
        "buffer binds %.1f\n",
        each(calls[TimeCategory::wait_submit] + calls[TimeCategory::wait_present] +
             calls[TimeCategory::wait_other]),
        each(calls[TimeCategory::cflush]), each(shared[Counter::textures]),
        each(shared[Counter::uploads]), each(own[framebuffers]), each(own[views]),
        each(own[bindless_handles]), each(own[stages_built]), each(own[binaries_loaded]),
        each(own[stages_by_code] + own[stages_by_text]), each(shared[Counter::draws]),
        each(own[draws_with_same_programs]), each(own[attribute_formats_set]),
        each(own[attribute_formats_unchanged]), each(own[vertex_buffer_binds]),
        each(own[constant_buffer_binds]));
}

// `dummy_draws_` holds the total last reported and is empty until then. So a total of 0 is
// reported once, when a call falls on a frame number divisible by 3000, and is then silent. If the
// total rises to 12 the next call reports it, and later calls stay silent until it changes again.
std::string PeriodReport::dummy_texture_line() {
    const std::int64_t draws = counts[draws_with_dummy_texture];
    // The order matters: while the first condition holds, the exchange is not reached, so
    // `dummy_draws_` stays empty and the single line for 0 is still to come.
    if ((draws == 0 && nvn_frame_number() % frames_per_dummy_line != 0) ||
        std::exchange(dummy_draws_, draws) == draws)
        return {};
    // These are totals of the whole run, unlike the averages in the statistics line.
    return string_printf(
        "nvn_gl: dummy texture: %lld of %lld draws reference a unit that holds it (%lld units "
        "unbound, %lld units with a dead or unknown handle)\n",
        draws, total(Counter::draws), counts[unbound_units], counts[dead_units]);
}

}  // namespace ks::gfx::gl
