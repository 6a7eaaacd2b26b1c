// The texts of the stages that the draws make of their own: the control stage of a tessellated
// program that has none, which hands each vertex on and gives the patch the default levels that
// the game set, the magenta fragment stage of the tessellation test (KS_VK_TESS_ALT=2), the
// vertex stage of the clears under a partial write mask (one triangle over the viewport), and the
// fragment stage that gives a colour clear's value to one target.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/model/texture.h"

namespace ks::gfx::vk {

struct DefaultLevels {
    std::array<float, 4> outer{1, 1, 1, 1};
    std::array<float, 2> inner{1, 1};
};

// Passes gl_Position and the locations in `locations` through, `vertices` to a patch.
std::string default_control_glsl(std::uint32_t vertices, std::uint32_t locations,
                                 const DefaultLevels& levels);

// Writes the value, as floats or integers as the game gave it, to the target at `location`.
std::string clear_fragment_glsl(std::uint32_t location, ColorKind kind, const ColorBits& value);

extern const char* const magenta_fragment_glsl;
extern const char* const stencil_clear_vertex_glsl;

}  // namespace ks::gfx::vk
