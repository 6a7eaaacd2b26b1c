/*
 * Passes the free functions that renderers and the game's side call on to one shared Overlay,
 * which holds the panel, the splash and the composed picture. Calls that depend on time get the
 * current time from here. A renderer composes first and then copies the picture or layers that
 * this made. The HDR flag alone is kept outside that object.
 */
#include "display/overlay/overlay.h"

#include <atomic>

#include "display/overlay/overlay_state.h"

namespace ks::display {

namespace {

Overlay& the_overlay() {
    // Built from the options by whichever call comes first; the language makes that safe when
    // several threads arrive at once.
    static Overlay overlay(OverlaySettings::from_options());
    return overlay;
}

Overlay::Clock::time_point now() { return Overlay::Clock::now(); }

// An atomic of its own, so asking for it neither builds the overlay nor takes its lock. Relaxed
// order is enough, as no other data is published through it.
std::atomic<bool> hdr_output = false;

}  // namespace

OverlayMode overlay_mode() { return the_overlay().mode(); }
void overlay_note_frame() { the_overlay().note_frame(now()); }
void overlay_set_panel(const OverlayPanel& panel) { the_overlay().set_panel(panel); }
void overlay_set_gpu_compose(bool on) { the_overlay().set_gpu_compose(on); }
void overlay_set_hdr_active(bool on) { hdr_output.store(on, std::memory_order_relaxed); }
bool overlay_hdr_active() { return hdr_output.load(std::memory_order_relaxed); }

bool overlay_compose(int window_width, int window_height, OverlayPicture& picture) {
    return the_overlay().compose(window_width, window_height, picture, now());
}
void overlay_copy_picture(std::uint8_t* destination) { the_overlay().copy_picture(destination); }
bool overlay_copy_layer(int layer, std::uint8_t* destination) {
    return the_overlay().copy_layer(layer, destination);
}
OverlayTexture overlay_make_texture(int index) { return the_overlay().texture(index); }

int overlay_build_gpu_draw_list(int canvas_width, int canvas_height, SpriteDraw* draws,
                                int capacity, bool& background) {
    return the_overlay().build_gpu_draw_list(canvas_width, canvas_height, draws, capacity,
                                             background, now());
}

void overlay_splash_set(float percent, int done, int estimated, int seconds_left, bool first_phase,
                        std::string_view title) {
    // The title is copied into a string, so the caller's text need only last for this call.
    the_overlay().splash_set({.percent = percent,
                              .done = done,
                              .estimated = estimated,
                              .seconds_left = seconds_left,
                              .first_phase = first_phase,
                              .title = std::string(title)},
                             now());
}
void overlay_splash_clear() { the_overlay().splash_clear(); }
unsigned overlay_take_flags() { return the_overlay().take_flags(); }
bool overlay_panel_settled() { return the_overlay().panel_settled(); }

}  // namespace ks::display
