/*
 * Creates the driver's pipeline cache from the bytes of an earlier run and hands its contents back
 * for saving. The constructor settles the file name, reads the file and passes the bytes to the
 * driver, falling back to an empty cache if they are refused. read_out() later fetches the current
 * data from the driver; nothing here writes the file. The destructor destroys the cache without
 * reading it out, so a save has to come before that.
 */
#include "gfx/vulkan/pipelines/pipeline_cache.h"

#include <fmt/format.h>
#include <chrono>

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

Path PipelineCache::file_name(const Device& device, const CacheFolder& folder) {
    const VkPhysicalDeviceProperties& gpu = device.properties();
    return folder.root / fmt::format("pipelines_{:04x}_{:04x}_{:08x}.bin", gpu.vendorID,
                                     gpu.deviceID, gpu.driverVersion);
}

PipelineCache::PipelineCache(const Device& device, const CacheFolder& folder)
    : device_(device), file_(file_name(device, folder)) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const Result<Bytes> data = read_file(file_);
    const auto read = Clock::now();
    VkPipelineCacheCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    if (data && !data->empty()) {
        info.initialDataSize = data->size();
        info.pInitialData = data->data();
    }
    // Bytes the driver refuses must not stop the start: the second try passes none, and only its
    // failure reaches check(). The size is reset too, so the line printed below then says 0 KB.
    if (device.calls().vkCreatePipelineCache(device.handle(), &info, nullptr, &cache_) !=
        VK_SUCCESS) {
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        check(device.calls().vkCreatePipelineCache(device.handle(), &info, nullptr, &cache_),
              "vkCreatePipelineCache(V.device, &ci, NULL, &g_pcache)");
    }
    const auto made = Clock::now();
    auto ms = [](auto span) { return std::chrono::duration<double, std::milli>(span).count(); };
    core::buffered_printf(
        "nvn_vk: pipeline cache %s: %llu KB read (file read %.0f ms, driver took it in %.0f ms: "
        "start-up time on the thread that creates the device)\n",
        file_.string().c_str(), static_cast<unsigned long long>(info.initialDataSize / 1024),
        ms(read - start), ms(made - read));
}

Result<CacheData> PipelineCache::read_out(std::uint64_t hint) const {
    const DeviceCalls& vk = device_.calls();
    if (hint != 0) {
        constexpr std::uint64_t spare = 64ull << 20;
        // A file of 80 MB gives 80 + 10 + 64 = 154 MB of room. If the data has outgrown even that,
        // the two calls below take over.
        std::size_t size = hint + hint / 8 + spare;
        Bytes data(size);
        if (vk.vkGetPipelineCacheData(device_.handle(), cache_, &size, data.data()) == VK_SUCCESS) {
            data.resize(size);
            return CacheData{std::move(data), true};
        }
    }
    std::size_t size = 0;
    if (vk.vkGetPipelineCacheData(device_.handle(), cache_, &size, nullptr) != VK_SUCCESS ||
        size == 0)
        return Failure("the driver gave no pipeline cache data");
    Bytes data(size);
    // The cache may have grown in between: the driver then writes what fits and says so.
    const VkResult result = vk.vkGetPipelineCacheData(device_.handle(), cache_, &size, data.data());
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
        return Failure("vkGetPipelineCacheData failed");
    // The second call sets size to the bytes it wrote, which can be fewer than were asked for.
    data.resize(size);
    return CacheData{std::move(data), false};
}

PipelineCache::~PipelineCache() {
    device_.calls().vkDestroyPipelineCache(device_.handle(), cache_, nullptr);
}

}  // namespace ks::gfx::vk
