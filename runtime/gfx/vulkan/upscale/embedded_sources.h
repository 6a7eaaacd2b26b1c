// The FSR 3.1 upscaler's shader sources as the build found them in the FidelityFX folder
// (deps/fidelityfx, or the folder KS_FIDELITYFX_DIR names): all 27 files, or none.
#pragma once

#include <cstddef>

#include "gfx/vulkan/upscale/include_expander.h"

namespace ks::gfx::vk {

extern const EmbeddedSource fidelityfx_sources[];
extern const std::size_t fidelityfx_source_count;
extern const int fidelityfx_missing;  // files of the 27 the build did not find

}  // namespace ks::gfx::vk
