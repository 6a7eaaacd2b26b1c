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

// How the result goes back into the scene image at the render size: copied when the sizes and
// formats are equal, blitted with nearest filtering when only the sizes are, else blitted down
// with linear filtering, which needs the result's format to filter linearly. Every blit needs the
// features Vulkan asks of a blit's source and destination; without them nothing is copied back
// and the scene keeps its unsmoothed content.
enum class CopyBack { copy, nearest_blit, linear_blit, none };
CopyBack copy_back(bool same_size, bool same_format, VkFormatFeatureFlags scene_features,
                   VkFormatFeatureFlags result_features);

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
