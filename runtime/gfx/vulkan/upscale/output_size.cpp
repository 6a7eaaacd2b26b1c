/*
 * Picks the upscaler's output size and the way its result returns to the scene image. FixedOutput
 * holds the last accepted natural size and replaces it only when the picture scale, the aspect
 * ratio or a larger size demands it.
 */
#include "gfx/vulkan/upscale/output_size.h"

#include <algorithm>
#include <cstdlib>

namespace ks::gfx::vk {

VkExtent2D natural_output_size(VkExtent2D render, std::optional<VkExtent2D> scaled) {
    if (!scaled || scaled->width < render.width || scaled->height < render.height)
        return render;
    return *scaled;
}

VkExtent2D FixedOutput::choose(VkExtent2D natural, float picture_scale, std::int64_t game_frame,
                               bool blits) {
    if (setting_ == 0)
        return natural;
    // Growth on either axis replaces the held size, while shrinking alone keeps it.
    bool replace = !fixed_ || scale_ != picture_scale || natural.width > fixed_->width ||
                   natural.height > fixed_->height;
    if (!replace) {
        const std::int64_t across = std::int64_t(fixed_->height) * natural.width;
        const std::int64_t down = std::int64_t(fixed_->width) * natural.height;
        // Replaces when the aspect ratios differ by more than a twentieth. With 1920x1080 held,
        // 1280x720 gives equal products and keeps it; 1280x800 gives 1382400 against 1536000 and
        // replaces it.
        replace = 20 * std::llabs(across - down) > across;
    }
    if (replace) {
        fixed_ = natural;
        scale_ = picture_scale;
    }
    VkExtent2D size = *fixed_;
    if (setting_ >= 100) {
        // Setting 1050 gives 50 per cent in frames 0 to 119 and 100 in frames 120 to 239. Setting
        // 1000 would give 0, which is raised to 1.
        int percent = setting_ < 1000 ? setting_ : (game_frame / 120) % 2 ? 100 : setting_ - 1000;
        percent = std::max(percent, 1);
        size = {std::max(1u, natural.width * unsigned(percent) / 100),
                std::max(1u, natural.height * unsigned(percent) / 100)};
    }
    return blits ? size : natural;
}

CopyBack copy_back(bool same_size, bool same_format, VkFormatFeatureFlags scene_features,
                   VkFormatFeatureFlags result_features) {
    if (same_size && same_format)
        return CopyBack::copy;
    const auto has = [](VkFormatFeatureFlags features, VkFormatFeatureFlags wanted) {
        return (features & wanted) == wanted;
    };
    if (!has(scene_features, VK_FORMAT_FEATURE_BLIT_DST_BIT) ||
        !has(result_features, VK_FORMAT_FEATURE_BLIT_SRC_BIT))
        return CopyBack::none;
    if (same_size)
        return CopyBack::nearest_blit;
    return has(result_features, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)
               ? CopyBack::linear_blit
               : CopyBack::none;
}

}  // namespace ks::gfx::vk
