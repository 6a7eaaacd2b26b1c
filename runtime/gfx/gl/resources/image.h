// The OpenGL side of one of the game's textures: its storage, the views of it, and their bindless
// handles. It is the texture's attachment.
#pragma once

#include <list>
#include <vector>

#include "gfx/gl/driver/objects.h"
#include "gfx/model/commands.h"
#include "gfx/texture/format_desc.h"

namespace ks::gfx::gl {

// How OpenGL holds an NVN format: decoded if it cannot take it, and as RGBA8 if it is unknown.
texture::nvn_format_desc stored_format(std::uint32_t format);
bool is_kept_decoded(std::uint32_t format);
ColorKind color_kind(const texture::nvn_format_desc& format);

// A view with everything decided, and cut to what the texture has.
struct ViewShape {
    GLenum target;
    std::uint32_t format;
    int base_level, levels;
    int base_layer, layers;
    bool reads_stencil;
    Swizzle swizzle;

    bool operator==(const ViewShape&) const = default;
};

class nvn_gl_view {
public:
    // Without a texture of its own, it stands for the texture `fallback`.
    nvn_gl_view(const ViewShape& shape, Texture own, GLuint fallback = 0);

    const ViewShape& shape() const { return shape_; }
    const texture::nvn_format_desc& format() const { return format_; }
    GLuint name() const { return name_; }

    // The resident handle for a sampler object or for none; 0 if the driver refuses the two.
    GLuint64 handle(GLuint sampler);

    // All of its layers unless one is named.
    void attach(GLuint framebuffer, GLenum attachment, int level = 0,
                std::optional<int> layer = {}) const;

private:
    ViewShape shape_;
    texture::nvn_format_desc format_;
    Texture own_;
    GLuint name_;
    std::vector<std::pair<GLuint, ResidentHandle>> handles_;  // go before the texture
};

class Image {
public:
    // `log_all` prints a line even when all goes well.
    Image(const TextureDescription& description, bool log_all);

    GLuint name() const { return views_.front().name(); }
    const ViewShape& shape() const { return views_.front().shape(); }
    const texture::nvn_format_desc& format() const { return views_.front().format(); }

    nvn_gl_view& nvn_gl_texture_view(const nvn_texture_view& view);
    const std::list<nvn_gl_view>& views() const { return views_; }

    // All of one layer of a level, or all of its slices.
    CopyRegion level_region(int level) const;
    // A region of a view whose first layer is given, as OpenGL addresses the texture.
    CopyRegion place(CopyRegion region, int first_layer) const;

    // Both take a region that has been placed. The pixel store says how the texels lie in memory.
    void nvn_gl_texture_upload_region(int level, const CopyRegion& region, const void* from) const;
    void download_region(int level, const CopyRegion& region,
                         const texture::nvn_format_desc& format, std::span<std::uint8_t> to) const;

private:
    ViewShape shape_of(const nvn_texture_view& view) const;
    nvn_gl_view& add_view(const ViewShape& wanted);

    const TextureDescription& description_;
    std::list<nvn_gl_view> views_;  // the first is the texture itself
};

// Tells OpenGL for its lifetime how far apart rows and slices lie in memory; 0 is tight.
class ScopedStrides {
public:
    enum Direction { upload, download };

    ScopedStrides(Direction direction, const texture::nvn_format_desc& format, std::uint64_t row,
                  std::uint64_t image = 0);
    ScopedStrides(const ScopedStrides&) = delete;
    ~ScopedStrides();

private:
    using Values = std::array<GLint, 6>;

    void store(const Values& values) const;

    Direction direction_;
    bool tight_;
};

// The bytes of a row of blocks, and the rows of blocks, of a region.
std::uint64_t row_bytes(const texture::nvn_format_desc& format, const CopyRegion& region);
std::uint64_t block_rows(const texture::nvn_format_desc& format, const CopyRegion& region);

}  // namespace ks::gfx::gl
