#include "gfx/vulkan/replay/compute_binder.h"

#include <algorithm>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t compute_slot = std::size_t(StageKind::compute);
constexpr VkDeviceSize null_range = 65536;

}  // namespace

BindingEpoch BufferBinder::epoch() const {
    return {parts_.stream.counters().submissions, parts_.ring.restarts()};
}

BufferDescriptor BufferBinder::streamed(std::uint32_t binding, std::span<const std::byte> bytes) {
    const RingSlice slice = parts_.ring.put(bytes);
    return {binding, parts_.ring.buffer().handle(), slice.offset,
            std::max<VkDeviceSize>(bytes.size(), 4)};
}

// Straight from a compute buffer that holds it, else a copy of guest memory in the ring.
BufferDescriptor BufferBinder::guest_range(std::uint32_t binding, BufferRange range) {
    if (range.empty())
        return {binding, parts_.null_buffer.handle(), 0, null_range};
    const std::uint64_t alignment = parts_.device.limits().minStorageBufferOffsetAlignment;
    if (const std::optional<Binding> bound =
            parts_.coherence.gpu_read({range.address, range.size}, alignment))
        return {binding, parts_.compute_buffer(bound->buffer), bound->offset, range.size};
    return streamed(binding, {reinterpret_cast<const std::byte*>(range.address), range.size});
}

bool BufferBinder::collect(const nvn_program& program, const Stage& stage, std::uint32_t written,
                           BindingList& list) {
    if (stage.texture_count != 0 || stage.storage_image_units != 0) {
        missing("a dispatch of a compute program that samples textures or uses storage images");
        return false;
    }
    const auto& uniforms = parts_.state.uniform_buffers[compute_slot];
    const auto& storage = parts_.state.storage_buffers[compute_slot];
    for (std::uint32_t k = 0; k < constant_buffer_slots; ++k) {
        if (!(stage.constant_buffers >> k & 1))
            continue;
        const std::uint32_t binding = constant_buffer_binding(0, k);
        const ByteView constants = program.stages[compute_slot].constants;
        if (k == 1 && !constants.empty()) {
            list.add_buffer(streamed(binding, std::as_bytes(std::span(constants))));
        } else if (k == 2) {
            const StageSupportBlock& block = parts_.texture_bindings.stage(compute_slot).block;
            list.add_buffer(streamed(binding, std::as_bytes(std::span(&block, 1))));
        } else if (k >= 3) {
            list.add_buffer(guest_range(binding, uniforms[k - 3]));
        } else {
            list.add_buffer({binding, parts_.null_buffer.handle(), 0, null_range});
        }
    }
    for (std::uint32_t slot = 0; slot < storage_slots; ++slot)
        if (stage.storage_buffers >> slot & 1 && !(written >> slot & 1))
            list.add_buffer(guest_range(storage_buffer_binding(0, slot), storage[slot]));
    return true;
}

void BufferBinder::bind(const Pipeline& pipeline, const BindingList& list) {
    const VkDescriptorSet set = parts_.pools.allocate(pipeline.buffers_layout);
    infos_.clear();
    writes_.clear();
    infos_.reserve(list.buffers().size());
    for (const BufferDescriptor& buffer : list.buffers()) {
        infos_.push_back({buffer.buffer, buffer.offset, buffer.range});
        writes_.push_back({.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                           .dstSet = set,
                           .dstBinding = buffer.binding,
                           .descriptorCount = 1,
                           .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                           .pBufferInfo = &infos_.back()});
    }
    parts_.device.calls().vkUpdateDescriptorSets(parts_.device.handle(),
                                                 static_cast<std::uint32_t>(writes_.size()),
                                                 writes_.data(), 0, nullptr);
    parts_.commands.bind_sets(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.layout, 0,
                              std::span(&set, 1));
}

}  // namespace ks::gfx::vk
