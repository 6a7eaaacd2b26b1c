/*
 * Receives the Vulkan messenger's messages and keeps a tally per message ID. The static callback
 * turns the messenger's data into plain strings and hands them to note(), which raises a lock-free
 * total, updates the ID's entry under the mutex and prints only outside it.
 */
#include "gfx/vulkan/device/validation.h"

#include <algorithm>

#include "core/trace.h"

namespace ks::gfx::vk {

VkBool32 ValidationLog::callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                 VkDebugUtilsMessageTypeFlagsEXT,
                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    static_cast<ValidationLog*>(user)->note(
        (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0,
        data && data->pMessageIdName ? data->pMessageIdName : "?",
        data && data->pMessage ? data->pMessage : "");
    // VK_FALSE lets the Vulkan call that raised the message go on; VK_TRUE would ask the layer to
    // abort it.
    return VK_FALSE;
}

void ValidationLog::note(bool error, const char* id, const char* message) {
    count_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        // IDs that agree in their first 95 characters share one entry.
        const std::string name = std::string(id).substr(0, id_length);
        auto entry = std::ranges::find(summary_, name, &Summary::id);
        // Once 512 IDs are held, a new one gets no entry: it is still counted in the total, and is
        // printed every time.
        if (entry == summary_.end() && summary_.size() < summary_size) {
            summary_.push_back({name, error, 0});
            entry = summary_.end() - 1;
        }
        // The old count is compared, so 0, 1 and 2 print and the fourth message returns here.
        if (entry != summary_.end() && entry->count++ >= printed_per_id)
            return;
    }
    core::buffered_printf("vk-validation: %s: %s: %s\n", error ? "error" : "warning", id, message);
    core::stdout_buffer_flush();
}

std::vector<ValidationLog::Summary> ValidationLog::summary() const {
    std::lock_guard lock(mutex_);
    return summary_;
}

}  // namespace ks::gfx::vk
