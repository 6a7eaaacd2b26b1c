// NVIDIA's NGX runtime for Vulkan as the host calls it: its C entry points, a parameter object
// written and read by name, and NGX's record of a Vulkan image. Only the entry points, the
// parameter names and the values are fixed; the signatures and records below are what we assume
// of NVIDIA's published SDK, unverified without its headers (docs/vendor-upscalers.md).
#pragma once

#include <cstdint>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk::ngx {

using Result = std::uint32_t;
inline constexpr Result success = 1;

struct Parameters;
struct Handle;

// The folders NGX looks in for a feature's library.
struct FeatureInfo {
    const wchar_t* const* paths;
    std::uint32_t path_count;
};

// NGX's record of a Vulkan image.
struct ImageResource {
    VkImageView view;
    VkImage image;
    VkImageSubresourceRange range;
    VkFormat format;
    std::uint32_t width, height;
    std::uint32_t kind;  // 0: an image view
    bool read_write;
};

using InitExt = Result (*)(const char* project, int engine, const char* engine_version,
                           const wchar_t* data_path, VkInstance instance, VkPhysicalDevice gpu,
                           VkDevice device, PFN_vkGetInstanceProcAddr instance_proc,
                           PFN_vkGetDeviceProcAddr device_proc, const FeatureInfo* info,
                           int sdk_version);
using Init = Result (*)(const char* project, int engine, const char* engine_version,
                        const wchar_t* data_path, VkInstance instance, VkPhysicalDevice gpu,
                        VkDevice device, const FeatureInfo* info, int sdk_version);
using Shutdown = Result (*)(VkDevice device);
using GetParameters = Result (*)(Parameters** parameters);
using DestroyParameters = Result (*)(Parameters* parameters);
using CreateFeature = Result (*)(VkDevice device, VkCommandBuffer cmd, int feature,
                                 Parameters* parameters, Handle** handle);
using ReleaseFeature = Result (*)(Handle* handle);
using EvaluateFeature = Result (*)(VkCommandBuffer cmd, const Handle* handle,
                                   const Parameters* parameters, void* progress);
using SetPointer = void (*)(Parameters* parameters, const char* name, void* value);
using SetInt = void (*)(Parameters* parameters, const char* name, int value);
using SetUint = void (*)(Parameters* parameters, const char* name, unsigned value);
using SetFloat = void (*)(Parameters* parameters, const char* name, float value);
using GetInt = Result (*)(Parameters* parameters, const char* name, int* value);

inline constexpr int super_sampling = 1;
inline constexpr int frame_generation = 11;
inline constexpr int sdk_version = 21;
inline constexpr int create_flags = 67;  // HDR colour, low-resolution vectors, automatic exposure

}  // namespace ks::gfx::vk::ngx
