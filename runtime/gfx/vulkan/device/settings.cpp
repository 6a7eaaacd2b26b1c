/*
 * Turns environment variables and the gfx options into DeviceSettings; the two upscaler folders
 * stay unset here.
 */
#include "gfx/vulkan/device/settings.h"

#include <cstdlib>

#include "base/env.h"

namespace ks::gfx::vk {

// Unset or empty text means 2. Otherwise strtol decides: text without a leading number gives 0,
// and other numbers are returned as they are, without a range check.
int DeviceSettings::pipeline_library_mode() const {
    if (!pipeline_library_text || pipeline_library_text->empty())
        return 2;
    return static_cast<int>(std::strtol(pipeline_library_text->c_str(), nullptr, 10));
}

DeviceSettings DeviceSettings::from_environment(const options::gfx_options& options) {
    DeviceSettings settings;
    settings.validate = env::integer("KS_VK_VALIDATE").value_or(0) != 0;
    // A negative number is kept as it is; choose_gpu is what passes over it.
    settings.device = env::integer("KS_VK_DEVICE");
    settings.gpu = options.gpu;
    // Left unset unless the variable has text, so an empty one does not count as a choice.
    settings.render_passes =
        env::non_empty("KS_VK_RENDERPASS") ? env::integer("KS_VK_RENDERPASS") : std::nullopt;
    settings.vertex_input = env::integer("KS_VK_VIDS");
    settings.dynamic_state3 = env::integer("KS_VK_EDS3");
    settings.pipeline_library_text = env::text("KS_VK_GPL");
    settings.push_descriptors = env::integer("KS_VK_PUSH");
    settings.dynamic_alpha_to_coverage =
        env::non_empty("KS_VK_DYN_A2C") ? env::integer("KS_VK_DYN_A2C") : std::nullopt;
    settings.checkpoints = env::integer("KS_VK_CHECKPOINTS").value_or(0) != 0;
    settings.debug_checks = env::integer("KS_VK_DEBUG").value_or(0);
    return settings;
}

}  // namespace ks::gfx::vk
