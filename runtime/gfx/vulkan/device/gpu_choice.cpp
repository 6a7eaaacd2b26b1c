/*
 * Picks a GPU from the candidates and collects the log lines that explain the pick, without
 * printing them or calling the driver. A wanted number is settled first, from the settings' device
 * or else from the gpu text. The loop then describes each candidate and either matches that number
 * or keeps the best rank. Without an index the choice carries a refusal instead.
 */
#include "gfx/vulkan/device/gpu_choice.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t vulkan_1_3 = VK_MAKE_API_VERSION(0, 1, 3, 0);

const char* type_name(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "integrated GPU";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "discrete GPU";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "virtual GPU";
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "CPU";
    default: return "other";
    }
}

// A negative rank marks a device that cannot be used at all, and a higher rank is preferred.
// Packed API versions compare as plain integers, so any 1.3 patch level passes.
int rank(const GpuCandidate& gpu) {
    if (!gpu.queue_family || gpu.api_version < vulkan_1_3)
        return -1;
    switch (gpu.type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 6;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    default: return 0;
    }
}

std::string lower(std::string_view text, std::size_t limit) {
    std::string result(text.substr(0, limit));
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The device that graphics.ini's gpu names, as a number or a part of a name.
std::optional<std::int64_t> named_gpu(const std::vector<GpuCandidate>& candidates,
                                      const std::string& text) {
    // Text of digits alone is a device number, even if no device has it: "9" with two GPUs is
    // returned as 9 and ends in a refusal. all_of also holds for empty text, which the caller
    // keeps out.
    if (std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::strtoll(text.c_str(), nullptr, 10);
    const std::string wanted = lower(text, 63);
    // The first name that contains the text wins, whether or not that device is usable.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (lower(candidates[i].name, 255).find(wanted) != std::string::npos)
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

}  // namespace

GpuChoice choose_gpu(const std::vector<GpuCandidate>& candidates, const DeviceSettings& settings) {
    GpuChoice choice;
    std::optional<std::int64_t> wanted;
    // A negative device number falls through to the gpu text, and a number that counts wins over
    // that text.
    if (settings.device && *settings.device >= 0) {
        wanted = settings.device;
    } else if (!settings.gpu.empty()) {
        wanted = named_gpu(candidates, settings.gpu);
        choice.lines.push_back(fmt::format(
            "nvn_vk: graphics.ini gpu = {}: {}\n", settings.gpu,
            wanted ? "taken as the device with that number / the first device with that name"
                   : "no device has that name, the preferred one is used"));
    }

    // Starting at -1 with a strict comparison keeps unusable devices out and lets the earliest of
    // equal ranks win: ranks 4, 6, 6 choose index 1.
    int best_rank = -1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const GpuCandidate& gpu = candidates[i];
        // The same tests as in rank, in the same order, so the line gives the reason for a rank of
        // -1.
        const char* why = !gpu.queue_family ? " - cannot present to the window with a graphics + "
                                              "compute queue"
                          : gpu.api_version < vulkan_1_3 ? " - below Vulkan 1.3"
                                                         : "";
        choice.lines.push_back(fmt::format(
            "nvn_vk: device {}: {} ({}, vendor 0x{:04x} device 0x{:04x}), Vulkan {}.{}.{}, driver "
            "0x{:08x}{}\n",
            i, gpu.name, type_name(gpu.type), gpu.vendor, gpu.device,
            VK_API_VERSION_MAJOR(gpu.api_version), VK_API_VERSION_MINOR(gpu.api_version),
            VK_API_VERSION_PATCH(gpu.api_version), gpu.driver_version, why));
        const int r = rank(gpu);
        // A wanted device is taken or nothing is: if it is unusable, no other device replaces it.
        if (wanted) {
            if (static_cast<std::int64_t>(i) == *wanted && r >= 0)
                choice.index = i;
        } else if (r > best_rank) {
            best_rank = r;
            choice.index = i;
        }
    }
    if (!choice.index)
        choice.refusal =
            Refusal{5, fmt::format("nvn_vk: no usable Vulkan 1.3 device{}\n",
                                   wanted ? " (KS_VK_DEVICE names one that is not usable)" : "")};
    return choice;
}

}  // namespace ks::gfx::vk
