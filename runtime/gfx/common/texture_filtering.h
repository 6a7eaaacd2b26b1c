// graphics.ini's texture filtering over the game's own sampler descriptions: the LOD bias moves
// the bias of every sampler that uses mipmaps, and anisotropic filtering raises the samplers that
// blend two mipmap levels and ask for less. Samplers that compare with a reference keep theirs.
#pragma once

#include "gfx/model/texture.h"
#include "options/gfx_options.h"

namespace ks::gfx {

struct TextureFiltering {
    float lod_bias = 0;             // texture_lod_bias
    int anisotropic_filtering = 0;  // 0 or 1 leaves the game's

    bool operator==(const TextureFiltering&) const = default;

    static TextureFiltering of(const options::gfx_options& options) {
        return {.lod_bias = options.texture_lod_bias,
                .anisotropic_filtering = options.anisotropic_filtering};
    }
};

// What a sampler gets of the description with the filtering applied; the device's limits clamp
// both.
struct FilteredSampler {
    float lod_bias = 0;
    float max_anisotropy = 1;
};

FilteredSampler filtered(const nvn_sampler_desc& description, const TextureFiltering& filtering);

}  // namespace ks::gfx
