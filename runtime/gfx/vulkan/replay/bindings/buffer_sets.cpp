/*
 * Hands out descriptor sets from a list kept for each frame slot, and makes a further pool of sets
 * when the list runs out. Opening a slot only rewinds its counter, so pools and sets live until
 * the destructor. Failure is reported to the caller as a null set, and sets already made stay
 * usable after it.
 */
#include "gfx/vulkan/replay/bindings/buffer_sets.h"

#include <algorithm>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

// Results that mean the pool cannot be had for lack of room. The caller can carry on after these,
// while other errors go to check_failed.
bool out_of_memory(VkResult result) {
    return result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY ||
           result == VK_ERROR_FRAGMENTED_POOL || result == VK_ERROR_OUT_OF_POOL_MEMORY;
}

constexpr const char* pool_call = "draw buffer descriptor pool";

}  // namespace

BufferSets::BufferSets(const Device& device, CommandStream& stream)
    : device_(device), stream_(stream) {
    stream_.add_listener(*this);
}

// Destroying a pool frees its sets too, so they are not freed one by one.
BufferSets::~BufferSets() {
    stream_.remove_listener(*this);
    for (const Slot& slot : slots_)
        for (const VkDescriptorPool pool : slot.pools)
            device_.calls().vkDestroyDescriptorPool(device_.handle(), pool, nullptr);
}

// The sets, their layout and the refused flag survive; only the count starts again, so the first
// set is handed out first once more.
void BufferSets::slot_opened(int slot, VkCommandBuffer) {
    slots_[std::size_t(slot)].handed_out = 0;
}

VkDescriptorSet BufferSets::next(VkDescriptorSetLayout layout, std::uint32_t descriptors) {
    stream_.recording_for_ops();  // the slot whose sets these are must be open
    Slot& slot = slots_[std::size_t(stream_.current_slot())];
    // The first successful grow fixes the slot's layout; before that it is null and any layout is
    // accepted.
    if (slot.layout != layout && slot.layout != VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // With 128 sets made, calls 1 to 128 of a recording take them in order and call 129 grows the
    // slot to 256.
    if (slot.handed_out == slot.sets.size() && !grow(slot, layout, descriptors))
        return VK_NULL_HANDLE;
    return slot.sets[slot.handed_out++];
}

bool BufferSets::grow(Slot& slot, VkDescriptorSetLayout layout, std::uint32_t descriptors) {
    // A refusal is remembered for good, so later draws do not repeat a failing driver call.
    if (slot.refused || slot.sets.size() >= most_sets)
        return false;
    const DeviceCalls& vk = device_.calls();
    // Vulkan does not allow a pool size of zero descriptors, hence at least one per set.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                    sets_per_pool * std::max(descriptors, 1u)};
    const VkDescriptorPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                          .maxSets = sets_per_pool,
                                          .poolSizeCount = 1,
                                          .pPoolSizes = &size};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (const VkResult made = vk.vkCreateDescriptorPool(device_.handle(), &info, nullptr, &pool);
        made != VK_SUCCESS) {
        if (!out_of_memory(made))
            check_failed(pool_call, made);
        slot.refused = true;
        return false;
    }
    std::array<VkDescriptorSetLayout, sets_per_pool> layouts;
    layouts.fill(layout);
    std::array<VkDescriptorSet, sets_per_pool> sets{};
    const VkDescriptorSetAllocateInfo allocate{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .descriptorPool = pool,
        .descriptorSetCount = sets_per_pool,
        .pSetLayouts = layouts.data()};
    if (const VkResult made = vk.vkAllocateDescriptorSets(device_.handle(), &allocate, sets.data());
        made != VK_SUCCESS) {
        // The slot does not own the pool yet, so the destructor would not find it.
        vk.vkDestroyDescriptorPool(device_.handle(), pool, nullptr);
        if (!out_of_memory(made))
            check_failed(pool_call, made);
        slot.refused = true;
        return false;
    }
    // The slot changes only after both calls succeeded, so a failure leaves its earlier sets and
    // layout as they were.
    slot.layout = layout;
    slot.pools.push_back(pool);
    slot.sets.insert(slot.sets.end(), sets.begin(), sets.end());
    allocated_ += sets_per_pool;
    return true;
}

}  // namespace ks::gfx::vk
