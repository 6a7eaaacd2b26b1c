// Seven small passes of our own in the place of the upscaler's, with the bindings of its pass
// table: the accumulate pass is a bilinear upscale of the scene, and the motion vectors go through
// the first pass into the accumulate pass, which keeps them at the output size in the upscaled
// colour of the other parity. For tests and benchmarks of the run's wiring, barriers and sizes.
#pragma once

#include "gfx/vulkan/upscale/fsr_upscaler.h"

namespace ks::gfx::vk::test {

FsrPassTexts bilinear_passes();

}  // namespace ks::gfx::vk::test
