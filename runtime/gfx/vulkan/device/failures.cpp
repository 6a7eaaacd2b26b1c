/*
 * Turns renderer failures into log lines, tallies and host exits. check_failed and fatal print
 * their message, flush standard output and exit, and a lost device also runs the stored report in
 * between. Missing features and survived call failures go to process-wide tallies that
 * failure_counts reads. Without a report stored by set_gpu_failure_report, a lost device ends the
 * host with the message alone.
 */
#include "gfx/vulkan/device/failures.h"

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "core/exit.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t kept_features = 64;
constexpr std::uint64_t printed_call_failures = 20;

struct NamedResult {
    VkResult result;
    const char* name;
};

constexpr NamedResult result_names[] = {
    {VK_SUCCESS, "VK_SUCCESS"},
    {VK_NOT_READY, "VK_NOT_READY"},
    {VK_TIMEOUT, "VK_TIMEOUT"},
    {VK_INCOMPLETE, "VK_INCOMPLETE"},
    {VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
    {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
    {VK_ERROR_SURFACE_LOST_KHR, "VK_ERROR_SURFACE_LOST_KHR"},
    {VK_ERROR_INCOMPATIBLE_DRIVER, "VK_ERROR_INCOMPATIBLE_DRIVER"},
    {VK_ERROR_FEATURE_NOT_PRESENT, "VK_ERROR_FEATURE_NOT_PRESENT"},
    {VK_ERROR_EXTENSION_NOT_PRESENT, "VK_ERROR_EXTENSION_NOT_PRESENT"},
    {VK_ERROR_LAYER_NOT_PRESENT, "VK_ERROR_LAYER_NOT_PRESENT"},
    {VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
    {VK_ERROR_INITIALIZATION_FAILED, "VK_ERROR_INITIALIZATION_FAILED"},
    {VK_ERROR_OUT_OF_DEVICE_MEMORY, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
    {VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY"},
};

// The features met that the renderer lacks, each reported once under KS_VK_MISSING=warn.
class MissingFeatures {
public:
    // Counts every meeting, repeats included: in warn mode a kept feature met three times adds
    // three to the count but prints once. Without warn mode exit_printf ends the host, so the
    // steps after it belong to warn mode.
    void meet(std::string_view feature) {
        count_.fetch_add(1, std::memory_order_relaxed);
        if (!warn_) {
            core::exit_printf(core::exit_missing_input,
                              "nvn_vk: NOT IMPLEMENTED in the Vulkan back end: %s. The game stops "
                              "here (KS_RENDERER=gl is the working renderer).\n",
                              std::string(feature).c_str());
        }
        {
            // The lock covers the search and the insert, and printing waits until it is released.
            std::lock_guard lock(mutex_);
            if (std::ranges::find(kept_, feature) != kept_.end())
                return;
            // The list stops growing at 64 texts. A new text met after that is not kept, so it
            // prints at each meeting.
            if (kept_.size() < kept_features)
                kept_.emplace_back(feature);
        }
        core::buffered_printf(
            "nvn_vk: NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is not the game's): "
            "%s\n",
            std::string(feature).c_str());
        core::stdout_buffer_flush();
    }

    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    // Read once, when missing_features builds the object on first use, so a later change of the
    // variable has no effect.
    const bool warn_ = env::text("KS_VK_MISSING") == "warn";
    std::atomic<std::uint64_t> count_ = 0;
    std::mutex mutex_;
    // Copies, compared by their text: a caller may build its text in a temporary.
    std::vector<std::string> kept_;
};

MissingFeatures& missing_features() {
    // Never destroyed, so a thread still running while the process exits can use it.
    [[clang::no_destroy]] static MissingFeatures features;
    return features;
}

std::atomic<std::uint64_t> call_failures = 0;

std::mutex device_lost_mutex;
[[clang::no_destroy]] std::function<void(VkResult)> device_lost_report;

}  // namespace

std::string result_name(VkResult result) {
    for (const auto& [code, name] : result_names)
        if (code == result)
            return name;
    // A code outside the table keeps its number: VK_ERROR_FRAGMENTED_POOL gives "VkResult -12".
    return "VkResult " + std::to_string(static_cast<int>(result));
}

void run_gpu_failure_report(VkResult result) {
    std::function<void(VkResult)> report;
    {
        // Copied under the lock and called outside it: a report that called set_gpu_failure_report
        // would otherwise wait for a mutex its own thread holds.
        std::lock_guard lock(device_lost_mutex);
        report = device_lost_report;
    }
    if (report)
        report(result);
}

void check_failed(std::string_view call, VkResult result) {
    // Printed before the report runs, so the failed call is named even if the report does not come
    // back.
    core::console_write(fmt::format("nvn_vk: {} failed: {}\n", call, result_name(result)));
    if (result == VK_ERROR_DEVICE_LOST)
        run_gpu_failure_report(result);
    core::stdout_buffer_flush();
    core::runtime_exit(core::exit_refused);
}

void fatal(std::string_view text) {
    core::console_write(fmt::format("nvn_vk: FATAL: {}\n", text));
    core::stdout_buffer_flush();
    core::runtime_exit(core::exit_renderer_failed);
}

void missing(std::string_view feature) { missing_features().meet(feature); }

void report_call_failure(std::string_view call, VkResult result) {
    // fetch_add returns the count before this call, so 0 to 19 print, and the twenty-first failure
    // gets 20 and is only counted.
    if (call_failures.fetch_add(1, std::memory_order_relaxed) < printed_call_failures)
        core::console_write(fmt::format("nvn_vk: {}: {}\n", call, result_name(result)));
}

FailureCounts failure_counts() {
    return {missing_features().count(), call_failures.load(std::memory_order_relaxed)};
}

void set_gpu_failure_report(std::function<void(VkResult)> report) {
    std::lock_guard lock(device_lost_mutex);
    device_lost_report = std::move(report);
}

}  // namespace ks::gfx::vk
