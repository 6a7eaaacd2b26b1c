// Where a graphics driver keeps libraries of its own that a program loads by name: the driver
// names their folder in the system's settings.
#pragma once

#include <optional>
#include <string>

#include "base/files.h"

namespace ks::platform {

// A text value of the machine's settings (on Windows, the local-machine registry root), when it is
// there, is text and holds at most `most_bytes` bytes with its terminating zero.
std::optional<std::string> machine_setting_text(const std::string& key, const std::string& value,
                                                std::size_t most_bytes);

// The folder of NVIDIA's NGX runtime that the display driver installed. None without the driver,
// and on systems whose driver puts the runtime where the system finds it by name.
std::optional<Path> ngx_runtime_folder();

}  // namespace ks::platform
