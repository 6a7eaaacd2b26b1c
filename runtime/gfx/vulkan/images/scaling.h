// Which images are made larger than the game draws them, and how much larger: the targets of the
// screen's size and its halvings, of its aspect, of 16:9, and the 520 x 360 class, at the output
// scale (images the size of the game's window texture) or the render scale (the rest), 16:9 ones
// widened for a wider screen. Pure: the factors and the texture's facts come in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gfx/texture/layout.h"

namespace ks::gfx::vk {

struct ResolutionScale {
    float output = 1;  // images that follow the picture: the window texture's size, the output list
    float render = 1;  // the other scaled images
    float wide = 1;    // the wide-screen factor: 16:9 images of no screen size are widened by it
    std::uint32_t window_width = 1280, window_height = 720;  // the game's window texture
    float cloud_cap = 3;     // KS_VK_CLOUD_SCALE: the 520 x 360 class is scaled at most so much
    bool ui_native = false;  // KS_VK_UI_NATIVE: window textures and the HUD list stay as they are
    bool by_switch = false;  // KS_VK_SCALE chose the output scale, not graphics.ini

    // Nothing is scaled when every factor is 1.
    bool any() const { return output != 1 || render != 1 || wide != 1; }
    static ResolutionScale from_environment(ResolutionScale factors);
};

// The start's lines on the scale, when anything is scaled: the size the screen's targets are made
// at and, above 1, the memory that costs beside the device's largest local heap.
std::string scale_start_lines(const ResolutionScale& scale, std::uint64_t largest_local_heap);

// The picture scale: `override_text` (KS_VK_SCALE) when it reads as a number above 0, else the
// options' resolution scale; either clamped to 0.25 .. 3.
float picture_scale(float option, const std::optional<std::string>& override_text);
// The wide-screen factor of a display aspect: 9 x aspect / 16 above 16:9 up to 8, else 1.
float wide_factor(double aspect);

// What the decision needs to know of a texture and its image.
struct ScaleCandidate {
    texture::Target target = texture::Target::tex_2d;
    std::uint32_t width = 0, height = 0, layers = 1;
    bool decoded = false;  // on the CPU, or taken from the texture pack
    bool depth_or_stencil = false;
    bool drawable_colour = false;  // colour, not compressed, with the colour-attachment feature
    bool window_texture = false;
    bool hud = false;  // on the short list of textures kept at the game's size
    bool never_scaled = false;
    bool follows_output = false;  // on the list of output textures
};

struct ImageScale {
    bool scaled = false;
    std::uint32_t width = 0, height = 0;  // of level 0
    float x = 1, y = 1;                   // scaled size / game size
    bool screen_class = false;            // at the output scale

    // A game-size coordinate at this scale, rounded to the nearest texel, within 0 .. limit.
    static std::int32_t at(std::int32_t coordinate, float factor, std::uint32_t limit);
};

bool is_scaled(const ScaleCandidate& texture, const ResolutionScale& scale);
// The size at the output scale (`screen_class`) or the render scale; at least 1 x 1.
void scaled_size(std::uint32_t width, std::uint32_t height, bool screen_class,
                 const ResolutionScale& scale, std::uint32_t& out_width, std::uint32_t& out_height);
// The decision and the size together; unscaled images keep the game's size.
ImageScale scale_of(const ScaleCandidate& texture, const ResolutionScale& scale);
// The levels a scaled image keeps: no more than its size has.
std::uint32_t levels_of(std::uint32_t levels, std::uint32_t width, std::uint32_t height);

}  // namespace ks::gfx::vk
