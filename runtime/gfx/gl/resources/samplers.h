// One sampler object for each descriptor that the game has used, with graphics.ini's texture
// filtering, kept for the whole run: a bindless handle made of one lasts as long as it does.
#pragma once

#include <bit>
#include <map>
#include <optional>
#include <vector>

#include "gfx/common/texture_filtering.h"
#include "gfx/gl/driver/objects.h"
#include "gfx/model/texture.h"

namespace ks::gfx::gl {

class Samplers {
public:
    explicit Samplers(TextureFiltering filtering = {}) : filtering_(filtering) {}

    // 0 without a descriptor.
    GLuint nvn_gl_sampler(const std::optional<nvn_sampler_desc>& descriptor);

    // Samplers asked for from now on are made with `filtering`; those made so far are kept for
    // the handles that use them. Answers how many will be made again.
    std::size_t change(TextureFiltering filtering);
    const TextureFiltering& filtering() const { return filtering_; }

private:
    using Key = std::array<std::uint64_t, sizeof(nvn_sampler_desc) / sizeof(std::uint64_t)>;

    TextureFiltering filtering_;
    std::map<Key, Sampler> samplers_;
    std::vector<Sampler> kept_;
};

}  // namespace ks::gfx::gl
