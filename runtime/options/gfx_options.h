// graphics.ini: the player's display and rendering settings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace ks::options {

enum class RendererChoice { vulkan, opengl };
enum class WindowMode { windowed, borderless, fullscreen };
enum class Aspect { keep, stretch, wide };
enum class HudArea { centred, screen };
enum class Vsync { not_set, on, off, mailbox };
enum class PacerMode { automatic, display, clock };
enum class ShaderPrepare { first, background, off };
enum class ShaderWait { hold, skip };
enum class Hdr { automatic, off, on };
enum class HdrFormat { hdr10, scrgb };
enum class HdrGamma { gamma22, srgb };
enum class FrameGeneration { off, fsr, dlss, test };
enum class ConsoleMode { docked, handheld };

struct gfx_options {
    WindowMode window = WindowMode::windowed;
    int width = 1280;
    int height = 720;
    Aspect aspect = Aspect::keep;
    int frame_rate = 60;
    Vsync vsync = Vsync::not_set;
    PacerMode pacer = PacerMode::automatic;
    bool frame_time_overlay = false;

    ConsoleMode console_mode = ConsoleMode::docked;
    std::string language;  // at most 15 characters; empty follows the system

    RendererChoice renderer = RendererChoice::vulkan;
    std::string gpu;  // empty, a device number or a part of a device's name
    bool bc7_textures = true;
    int anisotropic_filtering = 0;
    float texture_lod_bias = 0;
    bool film_grain = true;
    HudArea hud_area = HudArea::screen;
    ShaderPrepare shader_prepare = ShaderPrepare::first;
    ShaderWait shader_wait = ShaderWait::hold;

    Hdr hdr = Hdr::automatic;
    HdrFormat hdr_format = HdrFormat::hdr10;
    HdrGamma hdr_gamma = HdrGamma::gamma22;
    float hdr_paper_white = 0;  // nits; 0 is automatic
    float hdr_peak = 0;         // nits; 0 is automatic

    float resolution_scale = 1;
    int upscaler = 0;     // 0 is off; else from fsr3 to fsr4_ultra_performance
    float sharpness = 0;  // 0 to 1
    FrameGeneration frame_generation = FrameGeneration::off;
    bool frame_generation_hud = true;

    bool operator==(const gfx_options&) const = default;
};

struct ParsedOptions {
    gfx_options options;
    std::vector<std::string> complaints;  // one for each line that was ignored
};

ParsedOptions parse_gfx_options(std::string_view text);

// Every key with its default value and a comment.
std::string_view default_gfx_options_text();

// The names of the keys that the file may hold.
std::vector<std::string_view> gfx_options_keys();

// Reads the file, or writes the default text when there is none.
ParsedOptions load_gfx_options(const Path& path);

// KS_GRAPHICS_CONFIG, else graphics.ini in the config folder.
Path gfx_options_path();

// The settings of this run: loaded on the first call, read-only afterwards.
const gfx_options& gfx_options_get();

// The settings that changed while the game runs (the settings panel's), for those who apply them
// at once; null until the first change. Any thread.
std::shared_ptr<const gfx_options> gfx_options_published();
void gfx_options_publish(const gfx_options& options);

// `live` with the settings that apply while the game runs taken from `file`: the window mode,
// aspect, frame rate, vertical sync and pacing, resolution scale, upscaler, sharpness and the
// texture filtering. Every other setting keeps its value of the start.
gfx_options with_live_settings(gfx_options live, const gfx_options& file);

// The display aspect that `aspect = wide` gives the game: the window's shape when it is wider than
// 16:9 (up to 8:1), else none (every other aspect, and a window of 16:9 or narrower).
std::optional<double> wide_aspect(const gfx_options& options);

// The rate at which the game's logic runs. A lower frame_rate only caps the frames.
constexpr int gfx_options_frame_rate() { return 60; }

}  // namespace ks::options
