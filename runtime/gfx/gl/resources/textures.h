// Keeps the OpenGL textures equal to the game's memory, until the GPU writes them, and moves
// texels between the two when the game asks.
#pragma once

#include "gfx/common/debug_labels.h"
#include "gfx/common/renderer.h"
#include "gfx/common/textures/change_detector.h"
#include "gfx/common/textures/texture_preparer.h"
#include "gfx/gl/resources/image.h"
#include "gfx/gl/settings.h"

namespace ks::gfx::gl {

class Textures {
public:
    Textures(const DebugLabels& labels, const Settings& settings);

    // The game's memory is looked at again after this, once for each texture.
    void begin_batch() { detector_.nvn_bump_batch_epoch(); }

    // Before every use: creates the image, and uploads the game's memory if that has changed.
    Image& nvn_gl_texture_make_current(nvn_texture& texture);
    nvn_gl_view& for_reading(const ViewedTexture& viewed) {
        return nvn_gl_texture_make_current(*viewed.texture).nvn_gl_texture_view(viewed.view);
    }
    // From then on the GPU's copy is the only one.
    nvn_gl_view& for_writing(const ViewedTexture& viewed);

    void nvn_gl_op_write_texels(const TexelTransfer& transfer);
    void nvn_gl_op_read_texels(const TexelTransfer& transfer);

    // Of an opaque black texel, for the units that have no texture.
    GLuint64 dummy_handle() const { return dummy_handle_; }

private:
    void upload(nvn_texture& texture, const Image& image);
    void write_back(const ViewedTexture& viewed, const Image& image);

    const DebugLabels& labels_;
    const Settings& settings_;
    PromptAtlases prompts_;
    ChangeDetector detector_{prompts_};
    TexturePreparer preparer_;
    Texture dummy_ = make<Texture>(glCreateTextures, GL_TEXTURE_2D);
    ResidentHandle dummy_handle_;
};

// All of the texture in the view's format, for copies and clears, which name a level and layers.
inline ViewedTexture format_only(ViewedTexture viewed) {
    viewed.view.flags &= nvn_texture_view::initialized | nvn_texture_view::sets_format;
    return viewed;
}

// Of a texture that has been used.
inline Image& image_of(const nvn_texture& texture) { return *texture.attachment.get<Image>(); }

}  // namespace ks::gfx::gl
