// The validation layer's messages: printed as "vk-validation:" lines, each message ID at most three
// times, and counted, so that a test fails on any of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

class ValidationLog {
public:
    // The messenger's callback; `user` is the log.
    static VkBool32 VKAPI_PTR callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                       VkDebugUtilsMessageTypeFlagsEXT types,
                                       const VkDebugUtilsMessengerCallbackDataEXT* data,
                                       void* user);

    void note(bool error, const char* id, const char* message);

    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }

    struct Summary {
        std::string id;
        bool error = false;
        std::uint64_t count = 0;
    };
    std::vector<Summary> summary() const;

private:
    static constexpr std::size_t summary_size = 512;
    static constexpr std::size_t id_length = 95;
    static constexpr std::uint64_t printed_per_id = 3;

    std::atomic<std::uint64_t> count_ = 0;
    mutable std::mutex mutex_;
    std::vector<Summary> summary_;
};

}  // namespace ks::gfx::vk
