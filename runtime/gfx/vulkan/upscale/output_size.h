// The size the upscaler writes: the natural output size follows the scene texture at the picture
// scale; the fixed output size keeps the upscaler's images as they are while the game lowers its
// own resolution, and the result is scaled to the natural size afterwards.
#pragma once

#include <cstdint>
#include <optional>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// `scaled`: the scene texture's own size at the picture scale, when its image is made at a scale.
// An axis below the render size gives the render size.
VkExtent2D natural_output_size(VkExtent2D render, std::optional<VkExtent2D> scaled);

class FixedOutput {
public:
    // KS_FSR_FIXOUT: 0 follows the natural size; 1 (the default) keeps a fixed size; 100 to 999
    // a test output at that percentage; 1000 and more alternate every 120 frames between value -
    // 1000 and 100 per cent.
    explicit FixedOutput(int setting = 1) : setting_(setting) {}

    // The FSR output size; `blits` is whether the output format can be blitted with linear
    // filtering (without, the output follows the natural size).
    VkExtent2D choose(VkExtent2D natural, float picture_scale, std::int64_t game_frame, bool blits);

    void forget() { fixed_.reset(); }

private:
    int setting_;
    std::optional<VkExtent2D> fixed_;
    float scale_ = 0;
};

}  // namespace ks::gfx::vk
