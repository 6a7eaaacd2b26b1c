// The pictures the host shows over the game's frame: the settings panel, the frame-time overlay
// and the shader-preparation splash. They are composed on the CPU (with `Canvas`); a renderer
// either copies the finished picture into its frame, or composes it on the GPU from the
// background, two layers and up to three sprite pictures with the sprite draws listed here.
// Any thread; the composition is guarded by one lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/canvas/canvas.h"

namespace ks::display {

enum class OverlayMode : int { none = 0, panel = 1, performance = 2, splash = 3 };

// What is shown now.
OverlayMode overlay_mode();

struct OverlayPicture {
    int x = 0, y = 0, width = 0, height = 0;  // where the picture lies in the window
    std::uint64_t version = 0;                // changes when its content does
};

// Counts a frame shown, for the frame-time overlay.
void overlay_note_frame();

// What the settings panel offers the overlay. Until one is set the panel is never open.
struct OverlayPanel {
    bool (*is_open)() = nullptr;
    void (*draw)(Canvas& canvas) = nullptr;  // called under the overlay's lock
    unsigned (*take_flags)() = nullptr;
    void (*set_gpu_compose)(bool on) = nullptr;
    bool (*settled)() = nullptr;  // closed, or open for a second
};
void overlay_set_panel(const OverlayPanel& panel);
// Whether the panel is closed or has been open for a second: a picture of it may then be taken.
bool overlay_panel_settled();

// Whether the renderer composes the pictures on the GPU: the picture is then the background
// alone, and the layers, sprite pictures and sprite draws add the rest. Also tells the panel.
void overlay_set_gpu_compose(bool on);

// Whether the window shows HDR output: the renderer's swapchain is of an HDR colour class, not
// SDR. The renderer tells it at each frame; the overlay and the panel ask. False until told.
void overlay_set_hdr_active(bool on);
bool overlay_hdr_active();

// Composes the overlay for a window of that size; false when nothing is shown.
bool overlay_compose(int window_width, int window_height, OverlayPicture& picture);
// The composed picture: width × height × 4 bytes of RGBA, premultiplied by alpha (as are the
// layers and textures below), so that it is laid over the frame with ONE, ONE_MINUS_SRC_ALPHA.
void overlay_copy_picture(std::uint8_t* destination);
// Layer 1 or 2 of the GPU composition, copied under the overlay's lock; false when empty.
bool overlay_copy_layer(int layer, std::uint8_t* destination);

// The overlay's small CPU textures: 0 a 1 × 1 pixel, 1 a 64 × 1 gradient, 2 the splash picture.
struct OverlayTexture {
    const std::uint8_t* pixels = nullptr;  // RGBA; null when missing
    int width = 0, height = 0;
};
OverlayTexture overlay_make_texture(int index);

// One sprite of the GPU composition: 60 bytes.
struct SpriteDraw {
    std::int32_t picture = 0;  // 0 to 2 a sprite picture, -3 to -1 a layer
    float x = 0, y = 0, width = 0, height = 0;
    float rotation_degrees = 0;
    // 0 alpha; 1 and 2 the ring kept, its inner and outer radius in half widths (no ring when
    // 2 is 0); 3 and 4 the first clip, an edge x and a flag (0 keeps what lies left of the edge,
    // else what lies right; no clip when the edge is -1e8 or less); 5 and 6 the second clip;
    // 7 and 8 the rows kept, first and end (all when 8 is not above 7). In canvas pixels.
    float effect[9]{};
};
static_assert(sizeof(SpriteDraw) == 60);
inline constexpr int most_sprite_draws = 64;

// Fills up to 64 sprite draws scaled to the canvas and animated by time; `background` says on
// entry whether the frame is the background picture and is updated. Returns their number.
int overlay_build_gpu_draw_list(int canvas_width, int canvas_height, SpriteDraw* draws,
                                int capacity, bool& background);

// The shader-preparation splash: progress in percent, stages done and estimated, seconds left
// (-1 unknown), whether this is the first phase, and its title.
void overlay_splash_set(float percent, int done, int estimated, int seconds_left, bool first_phase,
                        std::string_view title);
void overlay_splash_clear();

// The settings panel's pending change flags, returned and cleared.
enum OverlayFlags : unsigned {
    overlay_sampler_settings = 1,
    overlay_present_mode = 2,
    overlay_resolution_scale = 4,
};
unsigned overlay_take_flags();

}  // namespace ks::display
