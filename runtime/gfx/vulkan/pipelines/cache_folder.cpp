/*
 * Picks the cache's root folder from the setting or the fallback and makes its two subfolders.
 */
#include "gfx/vulkan/pipelines/cache_folder.h"

#include "core/trace.h"

namespace ks::gfx::vk {

CacheFolder CacheFolder::open(const std::optional<std::string>& chosen) {
    const Path fallback("../cache/vk");
    CacheFolder folder{fallback};
    // A name of exactly 200 characters is still taken. An unset or empty one leaves the fallback
    // without a message.
    if (chosen && chosen->size() > longest_name) {
        // Never a shortened name, which would be another folder.
        core::buffered_printf(
            "nvn_vk: KS_VK_CACHE is longer than %d characters: the cache folder is %s\n",
            static_cast<int>(longest_name), fallback.string().c_str());
    } else if (chosen && !chosen->empty()) {
        folder.root = path_of(*chosen);
        core::buffered_printf("nvn_vk: cache folder %s (KS_VK_CACHE)\n", chosen->c_str());
    }
    // A folder that cannot be made is no error here: the paths are returned all the same, so
    // callers cannot take the folders' existence for granted.
    std::error_code ignored;
    std::filesystem::create_directories(folder.spirv(), ignored);
    std::filesystem::create_directories(folder.stages(), ignored);
    return folder;
}

}  // namespace ks::gfx::vk
