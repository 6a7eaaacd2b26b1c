// The driver's pipeline cache, fed at the start with what earlier runs on this GPU and driver left,
// so that their pipelines are not compiled again. The file's name carries the GPU and the driver
// version: another driver's cache is never even opened.
#pragma once

#include <optional>

#include "base/bytes.h"

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/pipelines/cache_folder.h"
#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"

namespace ks::gfx::vk {

class PipelineCache {
public:
    PipelineCache(const Device& device, const CacheFolder& folder);
    ~PipelineCache();

    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    VkPipelineCache handle() const { return cache_; }
    const Path& file() const { return file_; }

    // The driver's cache data. With `hint`, the size of the file on disk, one call with room to
    // spare is tried first; else, or when that fails, the size and then the data.
    Result<CacheData> read_out(std::uint64_t hint) const;

    static Path file_name(const Device& device, const CacheFolder& folder);

private:
    const Device& device_;
    Path file_;
    VkPipelineCache cache_ = VK_NULL_HANDLE;
};

}  // namespace ks::gfx::vk
