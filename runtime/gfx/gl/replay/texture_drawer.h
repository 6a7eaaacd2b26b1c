// DrawTexture: a textured rectangle in window coordinates, without any of the game's programs.
// Blending, scissors and the alpha test apply to it; depth and stencil do not.
#pragma once

#include "gfx/gl/replay/fixed_state.h"

namespace ks::gfx::gl {

class TextureDrawer {
public:
    struct Source {
        GLuint texture;
        GLenum target;
        GLuint sampler;
    };

    // False for a texture that is neither 2D nor a rectangle.
    bool nvn_gl_draw_texture(const Source& source, const DrawTextureWords& words,
                             const AlphaTest& alpha_test);

private:
    void draw_quad(const Source& source, const DrawTextureRectangles& rectangles);

    Program quad_program_;  // for the drivers that have no call for this
};

}  // namespace ks::gfx::gl
