/*
 * Ties one process-wide panel host to the free functions through which the game's polls, the
 * overlay and the renderer reach it. Installing builds the host from functions of the display and
 * the core, publishes it through an atomic pointer and then registers entry points with the
 * overlay. An entry point loads that pointer at each call and, when there is no host, behaves as
 * for a closed panel.
 */
#include "display/panel/panel.h"

#include <memory>

#include "base/env.h"
#include "core/dispatch.h"
#include "display/display.h"
#include "display/overlay/overlay.h"
#include "display/panel/panel_host.h"
#include "display/panel/panel_view.h"

namespace ks::display {
namespace {

constexpr VirtualKey f1_key = 112, escape_key = 27;

// Made by the install and kept for the life of the process: the game's threads may poll to the end.
std::atomic<panel::PanelHost*> installed = nullptr;

// The acquire pairs with the exchange in the install: a thread that sees the pointer also sees the
// host fully built.
panel::PanelHost* host() { return installed.load(std::memory_order_acquire); }

// Kept outside the host, so it can be set before or after the install; the host's render function
// looks it up at each call.
std::atomic<void (*)()> render_job = nullptr;

}  // namespace

void pcmenu_install(const PanelHooks& hooks) {
    auto* made = new panel::PanelHost({
        .hooks = hooks,
        .hold_game = core::set_guest_hold,
        .render =
            [] {
                if (void (*const post)() = render_job.load(std::memory_order_acquire))
                    post();
            },
        .f1_down = [] { return display_input().has_focus() && display_input().is_down(f1_key); },
        .escape_down = [] { return display_input().is_down(escape_key); },
        .set_window_mode = display_set_window_mode,
        .set_frame_rate = display_set_frame_rate,
        .set_pacer_mode = display_set_pacer_mode,
        .start_options = options::gfx_options_get,
        .open_after_seconds = env::real("KS_PCMENU_OPEN"),
    });
    delete installed.exchange(made);
    overlay_set_panel({
        .is_open = pcmenu_is_open,
        .draw = pcmenu_draw,
        .take_flags = pcmenu_take_flags,
        .set_gpu_compose = pcmenu_set_gpu_compose,
        .settled = pcmenu_settled,
    });
}

void pcmenu_set_render_job(void (*post)()) { render_job.store(post, std::memory_order_release); }

bool pcmenu_check_open(std::uint32_t npad_id, std::uint64_t buttons) {
    panel::PanelHost* const panel = host();
    return panel && panel->check_open(npad_id, buttons);
}

bool pcmenu_is_open() {
    panel::PanelHost* const panel = host();
    return panel && panel->is_open();
}

bool pcmenu_settled() {
    panel::PanelHost* const panel = host();
    return !panel || panel->settled();
}

void pcmenu_set_gpu_compose(bool on) {
    if (panel::PanelHost* const panel = host())
        panel->set_gpu_compose(on);
}

// The host runs the lambda under its lock and only while a model exists, so the panel's thread
// cannot change or drop the model in the middle of a draw.
void pcmenu_draw(Canvas& canvas) {
    if (panel::PanelHost* const panel = host())
        panel->with_model([&canvas](const panel::PanelModel& model) { draw_panel(canvas, model); });
}

// Taking the flags also clears them, so a raised flag is handed out once.
unsigned pcmenu_take_flags() {
    panel::PanelHost* const panel = host();
    return panel ? panel->take_flags() : 0;
}

}  // namespace ks::display
