// The game's button-prompt atlases, which the host may redraw in the player's style before they are
// uploaded. This base class recognises none.
#pragma once

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "gfx/texture/layout.h"

namespace ks::gfx {

class PromptAtlases {
public:
    virtual ~PromptAtlases() = default;

    // The kind of atlas that a texture with these guest bytes is; 0 for none.
    virtual int identify_texture(const texture::Shape&, ByteView) { return 0; }

    // Changes whenever the atlases must be redrawn.
    virtual std::uint64_t style_hash() { return 1; }

    // Redraws the deswizzled first level, which is in the texture's own format.
    virtual void patch_atlas(int /*kind*/, const texture::Shape&, std::span<std::uint8_t>) {}
};

}  // namespace ks::gfx
