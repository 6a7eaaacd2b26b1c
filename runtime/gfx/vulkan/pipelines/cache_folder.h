// Where the renderer keeps what later runs reuse: KS_VK_CACHE, else ../cache/vk beside the run
// folder, with the folders of SPIR-V files and stage records in it.
#pragma once

#include <optional>

#include "base/files.h"

namespace ks::gfx::vk {

struct CacheFolder {
    static constexpr std::size_t longest_name = 200;

    Path root;
    Path spirv() const { return root / "spv"; }
    Path stages() const { return root / "stage"; }

    // Makes the folders, only the chosen one's; says where the cache is when KS_VK_CACHE chose
    // it. A name over 200 characters is not taken.
    static CacheFolder open(const std::optional<std::string>& chosen);
};

}  // namespace ks::gfx::vk
