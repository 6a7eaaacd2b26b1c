/*
 * Turns the options' mode into a family and the start's line; a mode whose family is off is stored
 * as 0.
 */
#include "gfx/vulkan/upscale/upscaler_choice.h"

#include <fmt/format.h>

namespace ks::gfx::vk {

UpscalerChoice UpscalerChoice::of(int mode) {
    return {upscaler_family(mode) == UpscalerFamily::off ? 0 : mode, upscaler_family(mode)};
}

std::string UpscalerChoice::off_line(const std::optional<std::string>& fsr_off) const {
    // The off family is answered first, whatever `fsr_off` holds.
    if (family == UpscalerFamily::off)
        return "nvn_vk_fsr: the upscaler is off (graphics.ini: upscaler = off)\n";
    if (fsr_off)
        return fmt::format("nvn_vk_fsr: FSR is off: {}\n", *fsr_off);
    return {};  // it runs: its first run says so
}

}  // namespace ks::gfx::vk
