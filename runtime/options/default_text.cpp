/*
 * Supplies the text that load_gfx_options writes when there is no settings file. The text is not
 * parsed on that first run, which uses the member defaults of gfx_options instead; the next start
 * parses it. Each value here must therefore equal its member default, or the second start would
 * behave differently from the first.
 */
#include "options/gfx_options.h"

namespace ks::options {

// The view points at a string literal, so it stays valid for the whole run and the caller need not
// copy it.
std::string_view default_gfx_options_text() {
    // The first line begins right after the parenthesis, so that the file does not open with an
    // empty line. A closing parenthesis directly followed by a double quote would end the literal
    // early. A key written here must also be in the table of keys(), or parsing the file would
    // complain about it.
    return R"(; Kestrel's display and rendering settings, read when the game starts.
; Delete this file to get the defaults back.

; windowed, borderless or fullscreen. Alt+Enter switches while the game runs.
window = windowed
; The size of the window in windowed mode.
width = 1280
height = 720
; keep (16:9 with black bars), stretch, or wide (a window wider than 16:9 gets a wider picture).
aspect = keep
; Frames a second. The game's logic runs at 60; a lower number slows it down, a higher one is 60.
frame_rate = 60
; What sets the pace. auto follows a display that runs at 60, 120 or 240 Hz, else the clock;
; display follows any display near a multiple of 60 Hz; clock ignores the display.
; on, off and mailbox also choose the Vulkan renderer's present mode; on makes OpenGL wait
; for the display at each swap.
vsync = auto

; docked or handheld: what the game is told about the console.
console_mode = docked
; auto (the system's), en-US, en-GB, fr, fr-CA, de, it, es, es-419, nl, ja, ko, zh-Hans, zh-Hant
; or ru.
language = auto

; vulkan or opengl (KS_RENDERER=vk or gl chooses in its place).
renderer = vulkan
; on takes textures from the converted texture pack, if there is one.
bc7_textures = on

; 0 leaves the game's filtering; else 2, 4, 8 or 16.
anisotropic_filtering = 0
; Below 0 sharpens distant textures.
texture_lod_bias = 0

; The remaining settings belong to the Vulkan renderer.

; auto, a device number, or a part of the device's name.
gpu = auto
; on shows the frame rate and the frame time in a corner.
frame_time_overlay = off
; on or off.
film_grain = on
; With aspect = wide: 16:9 keeps the HUD centred, screen spreads it.
hud_area = screen
; Prepare shaders before playing (on), in the background, or off.
shader_prepare = on
; For a shader that is not ready: hold the frame, or skip the draw.
shader_wait = hold

; auto (follow the desktop), off or on.
hdr = auto
; hdr10 or scrgb.
hdr_format = hdr10
; 2.2 or srgb.
hdr_gamma = 2.2
; The brightness of white and of the brightest light, in nits, or auto.
hdr_paper_white = auto
hdr_peak = auto

; The internal resolution: 1.0 is the console's 720p.
resolution_scale = 1.0
; off, or fsr3, dlaa or fsr4 at full resolution, or fsr3_, dlss_ or fsr4_ followed by quality,
; balanced, performance or ultra_performance.
upscaler = off
; 0 to 100, after the upscaler.
sharpness = 0
; off or on; made by fsr or dlss; with the HUD kept sharp (on) or not (off).
frame_generation = off
frame_generator = fsr
frame_generation_hud = on
)";
}

}  // namespace ks::options
