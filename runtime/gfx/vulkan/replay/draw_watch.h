// The seam before each draw is recorded, for the upscaler: it looks at the draw (the scene pass,
// the tone map that reads the finished scene) and may record work of its own outside the pass,
// which the draw then opens again. Its result may also be sampled in place of a texture the
// draw binds (the upscaled scene in place of the scene). The default watches nothing.
//
// Render thread only.
#pragma once

#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/replay/draw_state.h"

namespace ks::gfx::vk {

class DrawWatch {
public:
    virtual ~DrawWatch() = default;

    // Before the draw's stages and bindings are collected. True when it recorded commands of its
    // own: what the draw code knows to be bound is forgotten.
    virtual bool before_draw(const DrawState& /*state*/) { return false; }
    // The image a draw samples for the texture in place of its own; null keeps the texture's.
    virtual Image* sampled_instead(const nvn_texture& /*texture*/) { return nullptr; }
};

}  // namespace ks::gfx::vk
