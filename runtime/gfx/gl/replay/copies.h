// Copies from one texture to another, scaled, mirrored, converted or resolved as they ask.
#pragma once

#include "gfx/gl/resources/render_targets.h"

namespace ks::gfx::gl {

class Copies {
public:
    explicit Copies(Textures& textures) : textures_(textures) {}

    void apply(const cmd::CopyTextureToTexture& command);
    void apply(const cmd::Downsample& command);
    void apply(const cmd::DownsampleTextureView& command);

private:
    // One side of a copy. It borrows the image and the view, so it must not outlive the call that
    // looked them up. The level is the view's first level.
    struct End {
        const Image& image;
        const nvn_gl_view& view;
        int level;
        CopyRegion region;  // placed
    };

    static End end_of(const nvn_gl_view& view, const ViewedTexture& viewed,
                      const CopyRegion& region);
    static bool copies_bits(const End& from, const End& to);
    void nvn_gl_blit(const End& from, const End& to, std::uint32_t flags) const;

    Textures& textures_;
    // Both framebuffers are reused by later blits, and each blit detaches its textures when it is
    // done.
    const Framebuffer read_ = make<Framebuffer>(glCreateFramebuffers);
    const Framebuffer draw_ = make<Framebuffer>(glCreateFramebuffers);
};

}  // namespace ks::gfx::gl
