/*
 * Maps a mode number to the settings that follow from it, by range tests and small tables. Numbers
 * outside the known modes fall back to off, quality 0 or -1, and unknown qualities to ratio 1, so
 * callers need no range check of their own.
 */
#include "gfx/vulkan/upscale/modes.h"

#include <algorithm>
#include <array>

namespace ks::gfx::vk {

UpscalerFamily upscaler_family(int mode) {
    if (mode >= 1 && mode <= 5)
        return UpscalerFamily::fsr3;
    if (mode >= 6 && mode <= 10)
        return UpscalerFamily::dlss;
    if (mode >= 11 && mode <= 15)
        return UpscalerFamily::fsr4;
    return UpscalerFamily::off;
}

int upscaler_quality(int mode) {
    if (upscaler_family(mode) == UpscalerFamily::off)
        return 0;
    // Each family has five modes in the same order: mode 8 gives 7 % 5 + 1 = 3, and mode 11 gives
    // 10 % 5 + 1 = 1.
    return mode <= 5 ? mode : (mode - 1) % 5 + 1;
}

float upscale_ratio(int quality) {
    constexpr std::array<float, 6> ratios{1.0f, 1.0f, 1.5f, 1.7f, 2.0f, 3.0f};
    return quality >= 0 && quality < 6 ? ratios[quality] : 1.0f;
}

float scene_scale(float picture_scale, float divisor) {
    const float scaled = picture_scale / divisor;
    // With divisor 1.5 a picture scale of 2 gives 1.33. With divisor 2 a scale of 1 would give 0.5
    // and is held at 1, while 0.8 stays 0.8. The divisor must not be zero.
    return scaled >= 1.0f ? scaled : std::min(picture_scale, 1.0f);
}

const char* upscaler_mode_name(int mode) {
    constexpr std::array<const char*, 16> names{"off",
                                                "fsr3",
                                                "fsr3_quality",
                                                "fsr3_balanced",
                                                "fsr3_performance",
                                                "fsr3_ultra_performance",
                                                "dlaa",
                                                "dlss_quality",
                                                "dlss_balanced",
                                                "dlss_performance",
                                                "dlss_ultra_performance",
                                                "fsr4",
                                                "fsr4_quality",
                                                "fsr4_balanced",
                                                "fsr4_performance",
                                                "fsr4_ultra_performance"};
    return mode >= 0 && mode < 16 ? names[mode] : "off";
}

int dlss_quality_value(int mode) {
    // DLAA, maximum quality, balanced, maximum performance, ultra performance.
    constexpr std::array<int, 5> values{5, 2, 1, 0, 3};
    // The family test keeps mode - 6 within 0 to 4; mode 7 reads entry 1 and gives 2.
    return upscaler_family(mode) == UpscalerFamily::dlss ? values[mode - 6] : -1;
}

}  // namespace ks::gfx::vk
