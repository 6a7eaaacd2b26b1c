// How the Vulkan renderer fails. A failed Vulkan call names the call and its result and ends the
// host; a feature the renderer lacks ends it too, unless KS_VK_MISSING=warn lets it go on without.
// Usable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// "VK_ERROR_DEVICE_LOST", or "VkResult -13" for a code without a name.
std::string result_name(VkResult result);

// "nvn_vk: <call> failed: <result>", then exit code 5. The call text is what the message quotes:
// an entry point's name or the call as the renderer's log has always spelled it.
[[noreturn]] void check_failed(std::string_view call, VkResult result);

inline void check(VkResult result, std::string_view call) {
    if (result != VK_SUCCESS)
        check_failed(call, result);
}

// "nvn_vk: FATAL: <text>", then exit code 6.
[[noreturn]] void fatal(std::string_view text);

// A feature that the renderer does not implement. Ends the host with exit code 7, or under
// KS_VK_MISSING=warn says so once per feature and returns. Features are told apart by their text.
void missing(std::string_view feature);

// A failure that the renderer survives (acquire, submit and present): counted, and the first 20
// printed as "nvn_vk: <call>: <result>".
void report_call_failure(std::string_view call, VkResult result);

struct FailureCounts {
    std::uint64_t missing = 0;        // features met that the renderer lacks
    std::uint64_t call_failures = 0;  // calls that failed and were survived
};
FailureCounts failure_counts();

// Runs before a failure of the GPU ends the host: the checkpoint report, and first the
// device-fault report when the result is VK_ERROR_DEVICE_LOST. Set once, by the renderer, before
// the device is used. A check failure runs it for VK_ERROR_DEVICE_LOST only.
void set_gpu_failure_report(std::function<void(VkResult)> report);
// The same, for a failure that ends the host another way (a fence wait that did not succeed).
void run_gpu_failure_report(VkResult result);

}  // namespace ks::gfx::vk
