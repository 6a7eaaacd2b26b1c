// The numbering of shader stages that the translator, the compiler library and the renderers share.
#pragma once

#include <cstdint>

namespace ks::gfx {

enum class nvn_shader_stage : std::uint32_t {
    vertex,
    fragment,
    geometry,
    tess_control,
    tess_evaluation,
    compute,
};

inline constexpr unsigned shader_stage_count = 6;

}  // namespace ks::gfx
