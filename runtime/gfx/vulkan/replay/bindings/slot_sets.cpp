/*
 * Serves descriptor sets to the frame slot being recorded, reusing those it already has. next
 * hands out the slot's sets in order and calls grow for another pool when they run out;
 * slot_opened, which the stream calls on its listeners, sets the count back to 0 so the same sets
 * serve again. Sets are not freed one by one: their pools live until the destructor.
 */
#include "gfx/vulkan/replay/bindings/slot_sets.h"

#include <algorithm>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

bool out_of_memory(VkResult result) {
    return result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY ||
           result == VK_ERROR_FRAGMENTED_POOL || result == VK_ERROR_OUT_OF_POOL_MEMORY;
}

}  // namespace

SlotSets::SlotSets(const Device& device, CommandStream& stream,
                   std::span<const VkDescriptorPoolSize> descriptors, const char* what)
    : device_(device), stream_(stream), what_(what) {
    // A type given with a count of 0 still gets one descriptor per set, since Vulkan wants pool
    // sizes above 0. A count of 3 gives 384 per pool.
    for (const VkDescriptorPoolSize& size : descriptors)
        pool_sizes_.push_back({size.type, sets_per_pool * std::max(size.descriptorCount, 1u)});
    stream_.add_listener(*this);
}

SlotSets::~SlotSets() {
    stream_.remove_listener(*this);
    for (const Slot& slot : slots_)
        for (const VkDescriptorPool pool : slot.pools)
            device_.calls().vkDestroyDescriptorPool(device_.handle(), pool, nullptr);
}

void SlotSets::slot_opened(int slot, VkCommandBuffer) { slots_[std::size_t(slot)].handed_out = 0; }

VkDescriptorSet SlotSets::next(VkDescriptorSetLayout layout) {
    stream_.recording_for_ops();  // the slot whose sets these are must be open
    Slot& slot = slots_[std::size_t(stream_.current_slot())];
    // The slot takes its layout from the first pool that grow makes; until then it is null and any
    // layout passes.
    if (slot.layout != layout && slot.layout != VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    if (slot.handed_out == slot.sets.size() && !grow(slot, layout))
        return VK_NULL_HANDLE;
    return slot.sets[slot.handed_out++];
}

bool SlotSets::grow(Slot& slot, VkDescriptorSetLayout layout) {
    if (slot.refused || slot.sets.size() >= most_sets)
        return false;
    const DeviceCalls& vk = device_.calls();
    const VkDescriptorPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                          .maxSets = sets_per_pool,
                                          .poolSizeCount = std::uint32_t(pool_sizes_.size()),
                                          .pPoolSizes = pool_sizes_.data()};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (const VkResult made = vk.vkCreateDescriptorPool(device_.handle(), &info, nullptr, &pool);
        made != VK_SUCCESS) {
        if (!out_of_memory(made))
            check_failed(what_, made);
        // Nothing clears this again: the slot asks the driver for no more pools, but goes on
        // handing out the sets it has at each recording.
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
        // The pool is not in slot.pools yet, so the destructor would not find it.
        vk.vkDestroyDescriptorPool(device_.handle(), pool, nullptr);
        if (!out_of_memory(made))
            check_failed(what_, made);
        slot.refused = true;
        return false;
    }
    slot.layout = layout;
    slot.pools.push_back(pool);
    slot.sets.insert(slot.sets.end(), sets.begin(), sets.end());
    allocated_ += sets_per_pool;
    return true;
}

}  // namespace ks::gfx::vk
