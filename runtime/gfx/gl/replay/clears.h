// Clears of the bound targets and of textures.
#pragma once

#include "gfx/gl/replay/fixed_state.h"

namespace ks::gfx::gl {

class Clears {
public:
    Clears(Textures& textures, const RenderTargets& targets, FixedState& state, FrameCounts& frame)
        : textures_(textures), targets_(targets), state_(state), frame_(frame) {}

    void apply(const cmd::ClearColor& command);
    void apply(const cmd::ClearDepthStencil& command);
    void apply(const cmd::ClearTexture& command);
    void apply(const cmd::Discard& command);

    // All of a framebuffer's first target, whatever state the game has set.
    void fill(GLuint framebuffer, std::array<float, 4> color) const;

private:
    void clear_color(GLuint framebuffer, unsigned target, unsigned channel_mask, ColorKind kind,
                     const ColorBits& color) const;

    Textures& textures_;
    const RenderTargets& targets_;
    FixedState& state_;
    FrameCounts& frame_;
    const Framebuffer scratch_ = make<Framebuffer>(glCreateFramebuffers);
};

}  // namespace ks::gfx::gl
