// The Vulkan device: the loader, the instance, the chosen GPU, its one queue, the surface of the
// window and what the renderer may use on it. Made once on the render thread and never changed
// afterwards, so any thread may read it.
#pragma once

#include <memory>
#include <optional>

#include "base/result.h"
#include "gfx/vulkan/device/capabilities.h"
#include "gfx/vulkan/device/surface_source.h"
#include "gfx/vulkan/device/validation.h"
#include "platform/library.h"

namespace ks::gfx::vk {

struct SurfaceFormats {
    VkSurfaceFormatKHR sdr{};
    VkSurfaceFormatKHR sdr_srgb{};  // the same class, written as sRGB; zero when not offered
    VkSurfaceFormatKHR hdr10{};     // zero when the surface does not offer it
    VkSurfaceFormatKHR scrgb{};     // likewise
};

class Device {
public:
    // Prints the start's lines. A device that cannot serve ends the host with the message and the
    // exit code that say why. The surface source and the log must outlive the device.
    static std::unique_ptr<Device> create(const DeviceSettings& settings, SurfaceSource& surface,
                                          ValidationLog& log);
    ~Device();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceCalls& calls() const { return device_calls_; }
    const InstanceCalls& instance_calls() const { return instance_calls_; }
    const LoaderCalls& loader_calls() const { return loader_calls_; }

    VkInstance instance() const { return instance_; }
    VkPhysicalDevice gpu() const { return gpu_; }
    VkDevice handle() const { return device_; }
    VkQueue queue() const { return queue_; }
    std::uint32_t queue_family() const { return queue_family_; }
    VkSurfaceKHR surface() const { return surface_; }
    SurfaceSource& surface_source() const { return surface_source_; }

    const VkPhysicalDeviceProperties& properties() const { return facts_.properties; }
    const VkPhysicalDeviceLimits& limits() const { return facts_.properties.limits; }
    const DriverFacts& facts() const { return facts_; }
    const FeatureChain& features() const { return *features_; }
    const Capabilities& caps() const { return caps_; }
    const VkPhysicalDeviceMemoryProperties& memory_properties() const { return memory_; }
    const SurfaceFormats& surface_formats() const { return formats_; }
    std::uint32_t loader_version() const { return loader_version_; }
    bool validation() const { return messenger_ != VK_NULL_HANDLE; }
    // Objects can be given debug names (VK_EXT_debug_utils), with validation or without.
    bool offers_naming() const { return naming_; }
    ValidationLog& validation_log() const { return log_; }
    std::int64_t debug_checks() const { return debug_checks_; }

    VkFormatProperties format_properties(VkFormat format) const;

    // Names a handle for the validation layer's messages and capture tools; nothing where naming
    // is not offered.
    void name(VkObjectType type, std::uint64_t handle, const char* text) const;

private:
    Device(SurfaceSource& surface, ValidationLog& log) : surface_source_(surface), log_(log) {}

    void load_loader();
    void create_instance(const DeviceSettings& settings);
    void choose_gpu(const DeviceSettings& settings);
    void create_device(const DeviceSettings& settings);
    void choose_surface_formats();

    SurfaceSource& surface_source_;
    ValidationLog& log_;
    std::optional<platform::Library> library_;
    LoaderCalls loader_calls_;
    InstanceCalls instance_calls_;
    DeviceCalls device_calls_;
    std::uint32_t loader_version_ = VK_MAKE_API_VERSION(0, 1, 0, 0);

    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    bool naming_ = false;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice gpu_ = VK_NULL_HANDLE;
    std::size_t gpu_index_ = 0;
    std::uint32_t queue_family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;

    DriverFacts facts_;
    std::unique_ptr<FeatureChain> features_ = std::make_unique<FeatureChain>();
    Capabilities caps_;
    VkPhysicalDeviceMemoryProperties memory_{};
    SurfaceFormats formats_;
    std::int64_t debug_checks_ = 0;
};

}  // namespace ks::gfx::vk
