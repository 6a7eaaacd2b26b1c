// The switches of the device start, read once from the environment and graphics.ini. Tests fill
// the struct directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "options/gfx_options.h"

namespace ks::gfx::vk {

struct DeviceSettings {
    bool validate = false;               // KS_VK_VALIDATE
    std::optional<std::int64_t> device;  // KS_VK_DEVICE; a negative number counts as unset
    std::string gpu;                     // graphics.ini's gpu: a device number or a part of a name
    std::optional<std::int64_t> render_passes;              // KS_VK_RENDERPASS
    std::optional<std::int64_t> vertex_input;               // KS_VK_VIDS
    std::optional<std::int64_t> dynamic_state3;             // KS_VK_EDS3
    std::optional<std::string> pipeline_library_text;       // KS_VK_GPL as written
    std::optional<std::int64_t> push_descriptors;           // KS_VK_PUSH
    std::optional<std::int64_t> dynamic_alpha_to_coverage;  // KS_VK_DYN_A2C
    bool checkpoints = false;                               // KS_VK_CHECKPOINTS
    std::int64_t debug_checks = 0;                          // KS_VK_DEBUG

    // Found by the upscalers' library finders; the folder is only for the message.
    std::optional<std::string> dlss_folder;
    std::optional<std::string> fsr4_folder;

    // KS_VK_GPL: 2 stage libraries, 1 pair libraries, 0 whole pipelines.
    int pipeline_library_mode() const;

    static DeviceSettings from_environment(const options::gfx_options& options);
};

}  // namespace ks::gfx::vk
