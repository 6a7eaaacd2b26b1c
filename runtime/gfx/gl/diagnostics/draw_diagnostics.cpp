/*
 * Runs the checks and prints that surround a draw call, each switched by its own setting or state.
 * A draw passes through before, the driver's call and after, in that order; a draw that is left
 * out goes through trace alone. Before leaves the tag number and the start time in members, and
 * after and the functions it calls pick them up. The shots read the target back once the draw is
 * done, while the statistics look at bindings and programs and add to the shared counts.
 */
#include "gfx/gl/diagnostics/draw_diagnostics.h"

#include "display/hitch.h"
#include "gfx/gl/counts.h"
#include "gfx/gl/diagnostics/draw_trace.h"
#include "gfx/gl/diagnostics/screenshot.h"

namespace ks::gfx::gl {
namespace {

// The frame in which KS_DRAWSHOT_BOX is given.
constexpr std::int64_t box_frame_width = 1920;
constexpr std::int64_t box_frame_height = 1080;

}  // namespace

// Outside a tagged frame the number becomes -1 and nothing is traced. It stays in tag_number_
// because print_box shows it again after the draw.
void DrawDiagnostics::trace(const Draw& draw, bool drawn) {
    const std::int32_t frame = markers_.nvn_drawtag_frame();
    tag_number_ = frame != 0 ? markers_.nvn_drawtag_count_draw() : -1;
    if (frame != 0)
        nvn_gl_draw_trace(settings_, state_.bindings, {frame, std::uint32_t(tag_number_)}, draw,
                          drawn);
}

void DrawDiagnostics::before(const Draw& draw) {
    trace(draw, true);
    // With the target cleared to zero first, the shot taken in after shows what this one draw
    // wrote and not what earlier draws left there.
    if (draw.indexed() && settings_.draw_log.shot_clears && in_shot_frame())
        state_.clears.fill(state_.targets.framebuffer(), {0, 0, 0, 0});
    if (log_.nvn_gl_drawlog_active())
        log_.nvn_gl_samples_begin(draw);
    if (settings_.warm_first_draws)
        first_draws_.nvn_gl_first_draw_warm();
    // The clock is read last, so that the clear, the log and the warming draw above do not count
    // towards the time of the real draw.
    if (display::hitch_is_on())
        call_start_ = platform::Clock::now();
}

void DrawDiagnostics::after(const Draw& draw) {
    // The time is taken before the query is ended and pixels are read back, as their cost would
    // otherwise be added to it. The exchange empties call_start_, so a start time serves one draw.
    if (const auto start = std::exchange(call_start_, std::nullopt))
        first_draws_.nvn_gl_hitch_draw(draw, *start);
    if (log_.nvn_gl_drawlog_active())
        log_.nvn_gl_samples_end();
    nvn_gl_draw_shot();
    nvn_gl_dummy_texture_stats();
    count_computed_vertices();
}

void DrawDiagnostics::nvn_gl_draw_shot() {
    const RenderTargets& targets = state_.targets;
    const std::optional<PixelRectangle>& box = settings_.draw_log.shot_box;
    if (!targets.views().colors[0])
        return;
    // A box replaces the bitmap of the whole target, and it also works in tagged frames, where no
    // bitmap is saved.
    if (box && (in_shot_frame() || markers_.nvn_drawtag_frame() != 0)) {
        print_box(*box);
    } else if (in_shot_frame()) {
        nvn_gl_save_bmp(
            core::string_printf("draw_%02d_fbo%u.bmp", state_.frame.draws, targets.framebuffer()),
            targets.framebuffer(), targets.width(), targets.height());
    }
}

void DrawDiagnostics::print_box(const PixelRectangle& box) {
    const RenderTargets& targets = state_.targets;
    // Scales from the box's frame to the target: x 960 on a target 1280 wide gives 960 * 1280 /
    // 1920 = 640. Widths go through it too, and a width of 1 would give 0 there, hence the minimum
    // of one pixel below.
    const auto across = [&](std::int64_t x) {
        return int(std::clamp<std::int64_t>(x, 0, box_frame_width) * targets.width() /
                   box_frame_width);
    };
    const auto down = [&](std::int64_t y) {
        return int(std::clamp<std::int64_t>(y, 0, box_frame_height) * targets.height() /
                   box_frame_height);
    };
    const Bytes pixels = read_pixels(
        targets.framebuffer(),
        {across(box.x), down(box.y), std::max(across(box.width), 1), std::max(down(box.height), 1)},
        GL_RGBA);
    std::array<double, 4> means{};
    // The bytes of the four channels alternate, so each channel has a quarter of them. For two
    // pixels with red 100 and 200, red adds 100 * 4 / 8 and 200 * 4 / 8, which makes 150.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        means[i % means.size()] += double(pixels[i]) * means.size() / pixels.size();

    const bool new_target =
        std::exchange(box_framebuffer_, targets.framebuffer()) != targets.framebuffer();
    // Both members take their new values even when nothing is printed. The means can be compared
    // exactly, since equal bytes summed in the same order give equal doubles.
    if (std::exchange(box_means_, means) == means && !new_target)
        return;
    core::buffered_printf(
        "  BOX: draw %d (DT %d) fbo %u (%dx%d): mean RGBA of the box %.2f %.2f %.2f %.2f%s\n",
        state_.frame.draws, tag_number_, targets.framebuffer(), targets.width(), targets.height(),
        means[0], means[1], means[2], means[3],
        new_target ? "  (first draw seen on this target)" : "  CHANGED");
}

void DrawDiagnostics::nvn_gl_dummy_texture_stats() const {
    bool any = false;
    for (const nvn_shader_stage stage : draw_stages) {
        const Variant* variant = state_.programs.variant(stage);
        const StageBindings& bound = state_.bindings.of(stage);
        for (const unsigned unit :
             BitSet(variant ? variant->facts.tex_unit_mask & bound.dummy_textures : 0)) {
            // A zero handle means that nothing was bound to a unit the program reads; any other
            // handle here was bound but has the dummy texture in its place.
            counts.add(bound.units[unit].handle.value == 0 ? Count::unbound_units
                                                           : Count::dead_units);
            any = true;
        }
    }
    if (any)
        counts.add(Count::draws_with_dummy_texture);
}

void DrawDiagnostics::count_computed_vertices() const {
    const VertexBindings& vertices = state_.bindings.vertices();
    for (const unsigned i : BitSet(state_.programs.attributes())) {
        // Returns at the first match, so a draw counts once however many of its attributes come
        // from computed buffers.
        if (state_.computed.overlapping(vertices.buffers[vertices.attributes[i].stream]))
            return counts.add(Count::draws_of_computed_vertices);
    }
}

}  // namespace ks::gfx::gl
