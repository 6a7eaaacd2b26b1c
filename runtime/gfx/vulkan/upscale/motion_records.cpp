/*
 * Turns a frame's draws into records in two steps: make checks a draw and holds its record in
 * waiting_, then complete adds the draw parameters and moves it to records_. One record waits at a
 * time, so complete must come before the next make, which drops whatever still waits. take hands
 * over the list if frame and depth target match, and leaves it empty either way.
 */
#include "gfx/vulkan/upscale/motion_records.h"

#include <algorithm>

namespace ks::gfx::vk {

bool MotionRecords::make(const MotionRequest& request, const MotionDrawInputs& draw) {
    started_ = false;
    waiting_.reset();
    if (draw.attributes.size() > motion_most_attributes ||
        draw.bindings.size() > motion_most_bindings || draw.stream_from_compute || !draw.state)
        return false;
    // The first draw of a new frame to get here drops the older records and fixes the depth
    // target, even if the draw itself is refused further down; later draws of that frame into
    // another target are refused.
    if (draw.game_frame != frame_) {
        records_.clear();
        frame_ = draw.game_frame;
        depth_target_ = draw.depth_target;
        started_ = true;
    }
    if (draw.depth_target != depth_target_)
        return false;

    MotionDrawRecord record;
    record.ring_generation = draw.ring_generation;
    record.pipeline = request.pipeline;
    // Bit 0 is not looked at: with vertex_constants 0b1010, bindings 1 and 3 are written, in that
    // order.
    for (std::uint32_t number = 1; number <= motion_most_bindings; ++number) {
        if (!(draw.vertex_constants & (1u << number)))
            continue;
        const MotionConstant entry =
            number < draw.constants.size() ? draw.constants[number] : MotionConstant{};
        MotionBufferBinding& binding = record.buffer_bindings[record.buffer_binding_count++];
        binding.binding = number;
        if (!entry.buffer) {
            binding.buffer = draw.null_buffer;
            binding.range = motion_null_range;
            continue;
        }
        // The pass runs after the frame's other work: only the ring's copies are still there.
        if (entry.buffer != draw.ring)
            return false;
        binding.buffer = entry.buffer;
        binding.offset = entry.offset;
        binding.range = entry.range;
    }
    const auto previous = [&](std::uint32_t number, RingCopy copy) {
        record.buffer_bindings[record.buffer_binding_count++] = {
            .binding = number, .buffer = draw.ring, .offset = copy.offset, .range = copy.length};
    };
    previous(motion_previous_object_binding, request.previous_object);
    if (request.previous_mask & (1u << 3))
        previous(motion_previous_camera_binding, request.previous_camera);

    record.binding_count = std::uint32_t(draw.bindings.size());
    record.attribute_count = std::uint32_t(draw.attributes.size());
    std::ranges::copy(draw.bindings, record.bindings.begin());
    std::ranges::copy(draw.attributes, record.attributes.begin());
    const std::size_t buffers = std::min(draw.buffers.size(), motion_most_bindings);
    std::ranges::copy(draw.buffers.first(buffers), record.buffers.begin());
    std::ranges::copy(draw.offsets.first(std::min(draw.offsets.size(), motion_most_bindings)),
                      record.offsets.begin());
    record.state = *draw.state;
    waiting_ = record;
    return true;
}

bool MotionRecords::complete(const MotionDrawParams& params, bool kept_indices, VkBuffer ring) {
    if (!waiting_)
        return false;
    MotionDrawRecord record = *waiting_;
    // Cleared before the index check, so a refused draw leaves nothing for a later call to
    // complete.
    waiting_.reset();
    if (!kept_indices && params.indexed && params.index_buffer != ring)
        return false;
    record.params = params;
    records_.push_back(record);
    return true;
}

std::vector<MotionDrawRecord> MotionRecords::take(std::int64_t game_frame,
                                                  const void* depth_target) {
    std::vector<MotionDrawRecord> taken;
    if (game_frame == frame_ && depth_target == depth_target_)
        taken.swap(records_);
    records_.clear();
    // The swap may have given the storage away, so room is reserved again for the next frame's
    // records.
    records_.reserve(256);
    return taken;
}

}  // namespace ks::gfx::vk
