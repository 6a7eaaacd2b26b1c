#include "platform/driver_folders.h"

namespace ks::platform {

// Linux keeps no such settings: the loader's own search finds the driver's libraries.
std::optional<std::string> machine_setting_text(const std::string&, const std::string&,
                                                std::size_t) {
    return std::nullopt;
}

std::optional<Path> ngx_runtime_folder() { return std::nullopt; }

}  // namespace ks::platform
