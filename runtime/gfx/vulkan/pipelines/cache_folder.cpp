#include "gfx/vulkan/pipelines/cache_folder.h"

#include "core/trace.h"

namespace ks::gfx::vk {

CacheFolder CacheFolder::open(const std::optional<std::string>& chosen) {
    std::error_code ignored;
    std::filesystem::create_directories("../cache/vk", ignored);
    CacheFolder folder{chosen && !chosen->empty() ? Path(*chosen) : Path("../cache/vk")};
    std::filesystem::create_directories(folder.spirv(), ignored);
    std::filesystem::create_directories(folder.stages(), ignored);
    if (chosen && !chosen->empty())
        core::buffered_printf("nvn_vk: cache folder %s (KS_VK_CACHE)\n", chosen->c_str());
    return folder;
}

}  // namespace ks::gfx::vk
