// A dispatch's descriptors collected and bound by the draw path's modules: every kind of binding
// a compute stage may have.
//
// Render thread only.
#pragma once

#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"
#include "gfx/vulkan/replay/bindings/stage_resources.h"
#include "gfx/vulkan/replay/compute_binder.h"

namespace ks::gfx::vk {

class ResourceBinder final : public ComputeBinder {
public:
    ResourceBinder(StageResources& resources, DescriptorBindings& bindings)
        : resources_(resources), bindings_(bindings) {}

    BindingEpoch epoch() const override;
    bool collect(const nvn_program& program, const Stage& stage, std::uint32_t written,
                 BindingList& list) override;
    void bind(const Pipeline& pipeline, const BindingList& list) override;

private:
    StageResources& resources_;
    DescriptorBindings& bindings_;
};

}  // namespace ks::gfx::vk
