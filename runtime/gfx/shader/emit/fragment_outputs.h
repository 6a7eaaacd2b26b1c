// How a fragment stage ends: its first registers become the colours, the sample mask and the depth.
#pragma once

#include "gfx/shader/emit/emitter.h"

namespace ks::gfx::shader {

inline constexpr std::string_view paint_magenta = "frag0 = vec4(1.0, 0.0, 1.0, 1.0);";

// The alpha test is on colour output 0. In Vulkan the renderer asks for it when a draw needs it.
enum class AlphaTest { no_colour, left_out, in_text };
AlphaTest alpha_test_of(const Program& program);

// The statements, each followed by a space; none for other stages.
std::string fragment_epilogue(Emitter& e);

}  // namespace ks::gfx::shader
