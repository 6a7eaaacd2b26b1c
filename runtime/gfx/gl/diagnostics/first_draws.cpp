/*
 * Times draw calls by the pair of vertex and fragment objects in use, and can issue a small
 * discarded draw ahead of a pair's first real one. Warming and timing remember their pairs in
 * separate sets, so each works without the other. nvn_gl_first_draw_warm runs before the caller
 * reads its start time, and nvn_gl_hitch_draw runs right after the draw with that time. A slow
 * draw is printed with running totals and, if the settings ask for it, with the state and the
 * driver's messages.
 */
#include "gfx/gl/diagnostics/first_draws.h"

#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

using namespace std::chrono_literals;
using core::string_printf;
using enum nvn_shader_stage;
using platform::Clock;

// A draw this long or longer counts as slow, both when warming and when timing.
constexpr auto slow_draw = 4ms;

}  // namespace

void FirstDraws::nvn_gl_first_draw_warm() {
    const DrawPrograms& programs = state_.programs;
    // The insert comes last, so a pair is marked only once it is translated and has no
    // tessellation, which would accept patches and not the point drawn below.
    if (!programs.translated() || programs.variant(tess_evaluation) ||
        !warmed_.insert(current_pair()).second)
        return;
    // The vertex stage really runs for the point. It would add to queries that count more than
    // samples, and a stage that writes storage buffers would change them. The pair is already
    // marked by now, so it is refused once and not tried again.
    if (state_.queries.counts_more_than_samples() || programs.variant(vertex)->facts.sb_write_mask)
        return counts.add(Count::first_draws_refused);

    const ScopedActivity activity("first draw of a program pair: discarded point (driver)");
    const Clock::time_point start = Clock::now();
    // With the rasterizer off the point reaches no target and passes no samples.
    glEnable(GL_RASTERIZER_DISCARD);
    glDrawArrays(GL_POINTS, 0, 1);
    // Goes back to the kept state and does not simply disable, because the real draw may itself
    // discard.
    set_enabled(GL_RASTERIZER_DISCARD, state_.fixed.kept().discards);
    const auto time = Clock::now() - start;
    counts.add(Count::first_draws_warmed);
    counts.add(Count::first_draws_slow, time >= slow_draw);
    add_time(Count::first_draws_time, time);
}

void FirstDraws::nvn_gl_hitch_draw(const Draw& draw, Clock::time_point start) {
    const auto time = Clock::now() - start;
    // The pair is recorded before the time is tested, so a quick first draw still makes the later
    // ones count as later.
    const bool first = timed_.insert(current_pair()).second;
    if (time < slow_draw)
        return;
    const double ms = in_milliseconds(time);
    SlowDraws& slow = first ? slow_first_ : slow_later_;
    ++slow.count;
    slow.milliseconds += ms;
    const char* kind = first ? "FIRST draw with this pair" : "pair drawn before";
    std::string text = string_printf(
        "hitch-draw: frame %lld %.1f ms, programs vs %u fs %u, %s | so far: %lld pairs, slow first "
        "draws %lld (%.0f ms), slow later draws %lld (%.0f ms)\n",
        nvn_frame_number(), ms, current_pair().first, current_pair().second, kind, timed_.size(),
        slow_first_.count, slow_first_.milliseconds, slow_later_.count, slow_later_.milliseconds);
    if (settings_.shaders.first_draw_log) {
        // The object names above mean something only within this run; the hashes and lengths
        // identify the pair by its contents.
        const ListedPair& pair = state_.programs.pair();
        text += string_printf(
            "fd-slow: %016llx %x %016llx %x mask %x (enabled %x) %.1f ms frame %lld %s\n",
            pair.first.hash, pair.first.length, pair.fragment.hash, pair.fragment.length, pair.mask,
            AttributeMasks::of(state_.bindings.vertices()).available, ms, nvn_frame_number(), kind);
        text += state_line(draw) + driver_lines(start, ms);
    }
    core::console_write(text);
}

std::string FirstDraws::state_line(const Draw& draw) const {
    const FixedState::Kept& kept = state_.fixed.kept();
    const RenderTargets::Views& views = state_.targets.views();
    const Variant* shading = state_.programs.variant(fragment);
    const AttributeMasks attributes = AttributeMasks::of(state_.bindings.vertices());
    const ByteView multisample = record_bytes(kept.multisample);
    // An empty target slot shows as format 0. The fragment variant may be missing as well, and
    // alpha is then 0.
    const auto format = [](const nvn_gl_view* view) { return view ? view->shape().format : 0; };
    return string_printf(
        "fd-state: prim %u count %u poly %x depth clamp %u discard %u sample shading %d alpha %d "
        "func %d ms %02x %02x %02x %02x %02x %02x colour targets %d (format %x) %dx%d ds %llx dep "
        "%x key ints %x texint %x %x nattr %d\n",
        draw.mode, draw.count, kept.polygon.polygon_mode << 8 | kept.polygon.cull_face,
        kept.clamps_depth, kept.discards, state_.programs.shades_samples(),
        shading && shading->facts.alpha_test, kept.alpha_test.function, multisample[0],
        multisample[1], multisample[2], multisample[3], multisample[4], multisample[5],
        color_target_count - std::ranges::count(views.colors, nullptr), format(views.colors[0]),
        state_.targets.width(), state_.targets.height(),
        std::bit_cast<std::uint64_t>(kept.depth_stencil), format(views.depth), attributes.integer,
        state_.bindings.of(vertex).integer_textures, state_.bindings.of(fragment).integer_textures,
        std::popcount(attributes.available));
}

// Returns each message received since the draw began, with the frame and duration repeated so that
// every line can be read alone. If there is none it says so, which tells a silent driver from a
// log that was not written.
std::string FirstDraws::driver_lines(Clock::time_point start, double milliseconds) const {
    const std::string head =
        string_printf("fdlog: frame %lld draw %.1f ms: ", nvn_frame_number(), milliseconds);
    std::string text;
    for (const DriverMessage& message : debug_.messages_since(start)) {
        text += head + string_printf("id %u type %x severity %x: %s\n", message.id, message.type,
                                     message.severity, message.text);
    }
    return text.empty() ? head + "NO driver message during this draw call\n" : text;
}

}  // namespace ks::gfx::gl
