#include "gfx/vulkan/replay/compute_binder.h"

#include <algorithm>

namespace ks::gfx::vk {
namespace {

constexpr std::size_t compute_slot = std::size_t(StageKind::compute);
constexpr VkDeviceSize null_range = 65536;

}  // namespace

BindingEpoch ComputeResources::epoch() const {
    return {parts_.stream.counters().submissions, parts_.ring.restarts()};
}

BufferDescriptor ComputeResources::streamed(std::uint32_t binding,
                                            std::span<const std::byte> bytes) {
    const RingSlice slice = parts_.ring.put(bytes);
    return {binding, parts_.ring.buffer().handle(), slice.offset,
            std::max<VkDeviceSize>(bytes.size(), 4)};
}

// Straight from a compute buffer that holds it, else a copy of guest memory in the ring.
BufferDescriptor ComputeResources::guest_range(std::uint32_t binding, BufferRange range) {
    if (range.empty())
        return {binding, parts_.null_buffer.handle(), 0, null_range};
    const std::uint64_t alignment = parts_.device.limits().minStorageBufferOffsetAlignment;
    if (const std::optional<Binding> bound =
            parts_.coherence.gpu_read({range.address, range.size}, alignment))
        return {binding, parts_.compute_buffer(bound->buffer), bound->offset, range.size};
    return streamed(binding, {reinterpret_cast<const std::byte*>(range.address), range.size});
}

bool ComputeResources::collect(const nvn_program& program, const Stage& stage,
                               std::uint32_t written, BindingList& list) {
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
    // Textures keep the binding numbers of the translation; storage images are numbered by slot.
    parts_.resources.textures(compute_slot, stage, list);
    BindingList images;
    if (!parts_.resources.images(compute_slot, stage, images))
        return false;
    const std::uint32_t renumbered =
        storage_image_binding(compute_slot, 0) - storage_image_binding(0, 0);
    for (ImageDescriptor image : images.images()) {
        image.binding -= renumbered;
        list.add_image(image);
    }
    return true;
}

void ComputeResources::bind(const Pipeline& pipeline, const BindingList& list) {
    parts_.bindings.bind(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline, list);
}

}  // namespace ks::gfx::vk
