/*
 * Fills a compute stage's binding list with c0, buffers, textures and storage images, then binds
 * it with the pipeline and any storage shifts.
 */
#include "gfx/vulkan/replay/compute_binder.h"

#include <algorithm>

namespace ks::gfx::vk {
BindingEpoch ComputeResources::epoch() const {
    // Either a submission or a ring restart changes the pair, which makes a list collected earlier
    // stale.
    return {parts_.stream.counters().submissions, parts_.ring.restarts()};
}

bool ComputeResources::collect(const nvn_program& program, const Stage& stage,
                               std::uint32_t written, BindingList& list) {
    // Constant buffer c0 is the stage's own, which nothing binds: it reads zeros.
    if (stage.constant_buffers & 1)
        list.add_buffer(
            {constant_buffer_binding(0, 0), parts_.null_buffer.handle(), 0, null_buffer_range});
    parts_.resources.buffers(0, program, stage, list, written);
    parts_.resources.textures(stage, list);
    // The images alone decide the result: on false, the list already holds what was added above.
    return parts_.resources.images(0, stage, list);
}

void ComputeResources::bind(const Pipeline& pipeline, const BindingList& list,
                            const StorageShifts* shifts) {
    parts_.bindings.bind(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline, list);
    if (shifts)
        parts_.bindings.push_constants(pipeline, *shifts);
}

}  // namespace ks::gfx::vk
