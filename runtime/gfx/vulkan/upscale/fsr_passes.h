// The GLSL of FSR 3.1's seven passes: those the build embedded from the FidelityFX SDK, or why
// there are none. A test hands the upscaler passes of its own in their place.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "base/result.h"

namespace ks::gfx::vk {

using FsrPassTexts = std::array<std::string, 7>;
using FsrPassSource = std::function<Result<FsrPassTexts>()>;

// The SDK's passes as the build embedded them, expanded; without them the reason FSR is off.
Result<FsrPassTexts> embedded_fsr_passes();

}  // namespace ks::gfx::vk
