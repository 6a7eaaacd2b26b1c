#include "gfx/vulkan/diagnostics/report_files.h"

#include <ctime>

#include "base/process.h"
#include "core/printf.h"

namespace ks::gfx::vk {

std::filesystem::path named_after_program(const char* ending) {
    std::filesystem::path path = own_program_path();
    path.replace_extension();
    path += ending;
    return path;
}

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return core::string_printf("%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec);
}

}  // namespace ks::gfx::vk
