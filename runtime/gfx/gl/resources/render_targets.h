// The textures that draws and clears go to, and a framebuffer for each set of them seen lately.
#pragma once

#include "gfx/gl/resources/textures.h"

namespace ks::gfx::gl {

// Where a texture of this format is attached, and its bits for a blit. Colour goes to target 0.
struct AttachmentPoint {
    GLenum attachment;
    GLbitfield buffers;
};
AttachmentPoint attachment_point(const texture::nvn_format_desc& format);

class RenderTargets {
public:
    // Null where there is none.
    struct Views {
        std::array<const nvn_gl_view*, color_target_count> colors{};
        const nvn_gl_view* depth = nullptr;

        bool operator==(const Views&) const = default;
    };

    struct Cached {
        Views views;
        Framebuffer framebuffer;
    };

    explicit RenderTargets(Textures& textures) : textures_(textures) {}

    void nvn_gl_bind_render_targets(std::span<const ViewedTexture> colors,
                                    const ViewedTexture& depth);

    // Before a finalized texture's image goes. The other targets stay bound.
    void forget(const nvn_texture& texture);

    // 0 while there is no target, and then nothing is drawn.
    GLuint framebuffer() const { return framebuffer_; }
    const Views& views() const { return views_; }
    int width() const { return size_.width; }
    int height() const { return size_.height; }

    std::span<const Cached> cached() const { return cache_; }

private:
    void bind();
    GLuint framebuffer_for(const Views& views);

    Textures& textures_;
    std::array<ViewedTexture, color_target_count> colors_{};
    ViewedTexture depth_;

    Views views_;
    GLuint framebuffer_ = 0;
    CopyRegion size_;

    std::vector<Cached> cache_;
    std::size_t evictions_ = 0;
};

}  // namespace ks::gfx::gl
