// What the vendor upscalers take of the device, as plain values, so that their rules can be run
// without the vendor's GPU: the vendor id, the handles they are given, whether the device was made
// with what their libraries need, and how to wait for work in flight before a context goes.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

class Device;
class CommandStream;

inline constexpr std::uint32_t amd_vendor = 0x1002;
inline constexpr std::uint32_t nvidia_vendor = 0x10DE;

struct VendorDevice {
    std::uint32_t vendor_id = 0;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice gpu = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    PFN_vkGetInstanceProcAddr get_instance_proc = nullptr;
    PFN_vkGetDeviceProcAddr get_device_proc = nullptr;
    bool made_for_fsr4 = false;  // made after the FSR 4 libraries were found, with their extensions
    bool made_for_ngx = false;   // VK_NVX_binary_import, VK_NVX_image_view_handle, push
                                 // descriptors and buffer device addresses

    // The serial the next submission gets, and whether the GPU has finished one.
    std::function<std::uint64_t()> next_serial = [] { return std::uint64_t(0); };
    std::function<bool(std::uint64_t)> finished = [](std::uint64_t) { return true; };
    std::function<void()> wait_idle = [] {};

    static VendorDevice of(const Device& device, CommandStream& stream);
};

}  // namespace ks::gfx::vk
