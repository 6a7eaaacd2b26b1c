// The upscaler modes of the graphics options and what follows from each: which family does the
// work, the quality, the ratio by which the scene is drawn smaller, and the scene scale.
#pragma once

#include <cstdint>

namespace ks::gfx::vk {

// 0 off; 1 to 5 FSR 3.1; 6 to 10 DLSS; 11 to 15 FSR 4 (the options record's `upscaler`).
enum class UpscalerFamily : std::uint8_t { off, fsr3, dlss, fsr4 };

UpscalerFamily upscaler_family(int mode);

// 0 off, 1 native (anti-aliasing only), 2 quality, 3 balanced, 4 performance, 5 ultra
// performance: every family shares one table of ratios.
int upscaler_quality(int mode);

// How much smaller each axis of the scene is than the picture: 1, 1, 1.5, 1.7, 2 or 3.
float upscale_ratio(int quality);

// The scene scale for a picture scale and a divisor: never below the game's own size unless the
// picture itself is below it.
float scene_scale(float picture_scale, float divisor);

// The option's own spelling of a mode: "off", "fsr3_quality", "dlaa" and so on.
const char* upscaler_mode_name(int mode);

// The quality number the DLSS runtime takes for modes 6 to 10; -1 for any other mode.
int dlss_quality_value(int mode);

}  // namespace ks::gfx::vk
