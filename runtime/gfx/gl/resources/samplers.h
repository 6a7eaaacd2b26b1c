// One sampler object for each descriptor that the game has used, kept for the whole run.
#pragma once

#include <bit>
#include <map>
#include <optional>

#include "gfx/gl/driver/objects.h"
#include "gfx/model/texture.h"

namespace ks::gfx::gl {

class Samplers {
public:
    // 0 without a descriptor.
    GLuint nvn_gl_sampler(const std::optional<nvn_sampler_desc>& descriptor);

private:
    using Key = std::array<std::uint64_t, sizeof(nvn_sampler_desc) / sizeof(std::uint64_t)>;

    std::map<Key, Sampler> samplers_;
};

}  // namespace ks::gfx::gl
