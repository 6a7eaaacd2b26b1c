// The compute binder over the draw path's descriptor bindings: buffers, textures with their
// samplers and storage images, bound the way draws bind them.
#include "gfx/vulkan/replay/resource_binder.h"

namespace ks::gfx::vk {

BindingEpoch ResourceBinder::epoch() const { return resources_.epoch(); }

bool ResourceBinder::collect(const nvn_program& program, const Stage& stage, std::uint32_t written,
                             BindingList& list) {
    resources_.buffers(0, program, stage, list, written);
    resources_.textures(0, stage, list);
    return resources_.images(0, stage, list);
}

void ResourceBinder::bind(const Pipeline& pipeline, const BindingList& list) {
    bindings_.bind(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline, list);
}

}  // namespace ks::gfx::vk
