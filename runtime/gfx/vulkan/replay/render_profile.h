// What the renderer's draw rules know of one game's drawing: the programs they treat apart and the
// values they compare with. Data only; each game supplies its own, and the rules that read it are
// the same for all.
#pragma once

#include <cstdint>
#include <span>

#include "options/gfx_options.h"

namespace ks::gfx::vk {

struct RenderProfile {
    // Triangle strips of these vertex programs (the hash of their code, `program_code_hash`) into
    // a viewport at most `widened_height` tall are full-screen effects of a smaller target: with a
    // wide-screen factor their viewport is widened about its centre by it.
    std::span<const std::uint32_t> widened_programs;
    // This one only when its uniform binding 0 holds the last row of an affine transform: floats
    // 44 to 46 are 0 and float 47 is 1.
    std::uint32_t widened_when_affine = 0;
    float widened_height = 460;
};

// The value the draw rules compare the HUD's area with: `screen` is 0 and 16:9 is 1, whatever
// order the options list them in.
int hud_area_value(options::HudArea area);

}  // namespace ks::gfx::vk
