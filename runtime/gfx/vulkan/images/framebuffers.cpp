/*
 * Keeps one framebuffer for each combination of render pass, size and ordered views, and owns them
 * all until forget or the destructor destroys them. get looks a key up and creates on a miss;
 * forget must be called while the views' handles are still valid, before a new view could be given
 * the same handle and match an old entry.
 */
#include "gfx/vulkan/images/framebuffers.h"

#include <algorithm>
#include <bit>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

std::size_t Framebuffers::KeyHash::operator()(const Key& key) const {
    // FNV-1a over the key's words.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto add = [&](std::uint64_t word) { hash = (hash ^ word) * 0x100000001B3ull; };
    add(std::bit_cast<std::uint64_t>(key.pass));
    // Width goes in the high half and height in the low, so that 64x32 and 32x64 give different
    // words.
    add(std::uint64_t{key.width} << 32 | key.height);
    add(key.count);
    for (VkImageView view : key.views)
        add(std::bit_cast<std::uint64_t>(view));
    return hash;
}

Framebuffers::~Framebuffers() {
    for (const auto& [key, framebuffer] : cache_)
        device_.calls().vkDestroyFramebuffer(device_.handle(), framebuffer, nullptr);
}

VkFramebuffer Framebuffers::get(VkRenderPass pass, std::uint32_t width, std::uint32_t height,
                                std::span<const VkImageView> views) {
    // Checked before the copy below, which would otherwise run past the key's fixed array.
    if (views.size() > max_attachments)
        fatal("a framebuffer of more than nine attachments");
    // Slots past count stay null, so that equal requests compare equal over the whole array.
    Key key{pass, width, height, std::uint32_t(views.size())};
    std::ranges::copy(views, key.views.begin());
    if (const auto found = cache_.find(key); found != cache_.end())
        return found->second;

    const VkFramebufferCreateInfo create{.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                         .renderPass = pass,
                                         .attachmentCount = key.count,
                                         .pAttachments = views.data(),
                                         .width = width,
                                         .height = height,
                                         .layers = 1};
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    check(device_.calls().vkCreateFramebuffer(device_.handle(), &create, nullptr, &framebuffer),
          "vkCreateFramebuffer(V.device, &ci, NULL, &fb)");
    cache_.emplace(key, framebuffer);
    // Counts creations and does not fall in forget, unlike size().
    ++made_;
    return framebuffer;
}

void Framebuffers::forget(std::span<const VkImageView> views) {
    std::erase_if(cache_, [&](const auto& entry) {
        const Key& key = entry.first;
        // Just the slots in use are compared; the null ones behind them are no attachments.
        const auto used = std::span(key.views).first(key.count);
        const bool uses = std::ranges::any_of(
            used, [&](VkImageView view) { return std::ranges::find(views, view) != views.end(); });
        // Destroyed here because erasing the entry drops the last copy of the handle.
        if (uses)
            device_.calls().vkDestroyFramebuffer(device_.handle(), entry.second, nullptr);
        return uses;
    });
}

}  // namespace ks::gfx::vk
