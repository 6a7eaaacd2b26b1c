#include "gfx/common/texture_filtering.h"

namespace ks::gfx {
namespace {

// The description's minification filters: 0 and 1 without mipmaps, 2 and 3 from the nearest
// level, 4 and 5 blending two levels; anything above counts as 1.
constexpr std::uint8_t first_with_mipmaps = 2, first_blending_levels = 4, last_filter = 5;

}  // namespace

FilteredSampler filtered(const nvn_sampler_desc& description, const TextureFiltering& filtering) {
    const std::uint8_t min = description.min_filter > last_filter ? 1 : description.min_filter;
    FilteredSampler sampler{.lod_bias = description.lod_bias,
                            .max_anisotropy = description.max_anisotropy};
    if (min >= first_with_mipmaps)
        sampler.lod_bias += filtering.lod_bias;
    const bool compares = description.compare_mode == 1;
    if (min >= first_blending_levels && !compares &&
        float(filtering.anisotropic_filtering) > sampler.max_anisotropy)
        sampler.max_anisotropy = float(filtering.anisotropic_filtering);
    return sampler;
}

}  // namespace ks::gfx
