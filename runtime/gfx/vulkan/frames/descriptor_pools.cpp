/*
 * Hands out descriptor sets that last for one recording of a frame slot. allocate takes them from
 * the slot's pools in order and adds a pool when the last is used up; slot_opened resets them all
 * at once. The pools stay until the destructor, so a slot that has grown to its usual size creates
 * no more.
 */
#include "gfx/vulkan/frames/descriptor_pools.h"

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

DescriptorPools::DescriptorPools(const Device& device, CommandStream& stream)
    : device_(device), stream_(stream) {
    stream.add_listener(*this);
}

DescriptorPools::~DescriptorPools() {
    stream_.remove_listener(*this);
    for (Slot& slot : slots_)
        for (VkDescriptorPool pool : slot.pools)
            device_.calls().vkDestroyDescriptorPool(device_.handle(), pool, nullptr);
}

void DescriptorPools::slot_opened(int index, VkCommandBuffer) {
    Slot& slot = slots_[index];
    // The reset frees the sets of the last recording, so no handle from allocate may be kept past
    // this point and the GPU must be done with them.
    for (VkDescriptorPool pool : slot.pools)
        check(device_.calls().vkResetDescriptorPool(device_.handle(), pool, 0),
              "vkResetDescriptorPool(V.device, s->pool[i], 0)");
    slot.next = 0;
}

VkDescriptorPool DescriptorPools::make_pool() {
    // Whichever limit is met first ends the pool: sets with 8 storage buffers each use up the
    // 32768 after 4096 sets, half of the 8192 allowed.
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage_buffers_per_pool},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, samplers_per_pool},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, storage_images_per_pool},
    };
    const VkDescriptorPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                          .maxSets = sets_per_pool,
                                          .poolSizeCount = std::size(sizes),
                                          .pPoolSizes = sizes};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(device_.calls().vkCreateDescriptorPool(device_.handle(), &info, nullptr, &pool),
          "vkCreateDescriptorPool(V.device, &pi, NULL, &s->pool[s->npool++])");
    return pool;
}

VkDescriptorSet DescriptorPools::allocate(VkDescriptorSetLayout layout) {
    stream_.recording_for_ops();  // the slot whose pools these are must be open
    Slot& slot = slots_[stream_.current_slot()];
    for (;;) {
        // next only moves forward until the slot reopens, so a pool that ran out is not tried
        // again, even for a smaller set.
        for (; slot.next < slot.pools.size(); ++slot.next) {
            const VkDescriptorSetAllocateInfo info{
                .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                .descriptorPool = slot.pools[slot.next],
                .descriptorSetCount = 1,
                .pSetLayouts = &layout};
            VkDescriptorSet set = VK_NULL_HANDLE;
            const VkResult result =
                device_.calls().vkAllocateDescriptorSets(device_.handle(), &info, &set);
            if (result == VK_SUCCESS) {
                ++allocated_;
                return set;
            }
            if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL)
                check_failed("vkAllocateDescriptorSets", result);
        }
        if (slot.pools.size() == pools_per_slot)
            fatal("more than 16 descriptor pools in one command buffer");
        // next equals the old pool count here, so the following round starts at the new pool.
        slot.pools.push_back(make_pool());
    }
}

}  // namespace ks::gfx::vk
