// The pass states the warm-up compiles cached fragment stages for, as pipeline keys: a colour
// target of the game's scene format over its depth format, with each row's blending.
#pragma once

#include <cstddef>

#include "gfx/vulkan/pipelines/pipe_key.h"

namespace ks::gfx::vk {

inline constexpr std::size_t warm_pass_count = 5;

PipeKey warm_pass_key(std::size_t pass);

}  // namespace ks::gfx::vk
