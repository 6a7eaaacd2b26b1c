// The driver's pipeline cache, fed at the start with what earlier runs on this GPU and driver left,
// so that their pipelines are not compiled again. The file's name carries the GPU and the driver
// version: another driver's cache is never even opened.
#pragma once

#include <optional>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/pipelines/cache_folder.h"

namespace ks::gfx::vk {

class PipelineCache {
public:
    PipelineCache(const Device& device, const CacheFolder& folder);
    ~PipelineCache();

    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    VkPipelineCache handle() const { return cache_; }
    const Path& file() const { return file_; }

    // The driver's cache into the file (replaced whole, so that a crash leaves the old one);
    // the bytes written, or nothing when the driver gave none or the file could not be written.
    std::optional<std::size_t> save() const;

    static Path file_name(const Device& device, const CacheFolder& folder);

private:
    const Device& device_;
    Path file_;
    VkPipelineCache cache_ = VK_NULL_HANDLE;
};

}  // namespace ks::gfx::vk
