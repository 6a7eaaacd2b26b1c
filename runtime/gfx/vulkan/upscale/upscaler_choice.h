// Which upscaler runs: the options' mode names a family, and a vendor's family sits in front of
// FSR 3.1, which runs whenever the vendor's library is not found or the vendor turns itself off.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gfx/vulkan/upscale/amd_runtime.h"
#include "gfx/vulkan/upscale/modes.h"
#include "gfx/vulkan/upscale/upscaler.h"
#include "gfx/vulkan/upscale/vendor_device.h"

namespace ks::gfx::vk {

struct UpscalerChoice {
    int mode = 0;
    UpscalerFamily family = UpscalerFamily::off;

    static UpscalerChoice of(int mode);

    // The start's one line. Every family falls back on FSR 3.1: when its passes are not there
    // (`fsr_off`, why), that is said, once; else nothing, as its first run says that it runs.
    std::string off_line(const std::optional<std::string>& fsr_off = std::nullopt) const;
};

}  // namespace ks::gfx::vk
