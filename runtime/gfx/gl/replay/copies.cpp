/*
 * Copies a region of one texture to another, either as a raw copy of the texels, where the two
 * ends agree, or as a framebuffer blit, where the copy must scale, mirror, convert or resolve.
 * Downsampling becomes a copy between whole levels and takes the same path. Both ends are looked
 * up before the way is chosen, since the choice rests on their images, views and placed regions.
 */
#include "gfx/gl/replay/copies.h"

#include "gfx/common/statistics.h"

namespace ks::gfx::gl {
namespace {

using enum cmd::CopyTextureToTexture::Flag;

bool is_compressed(const Image& image) {
    return image.format().kind == texture::FormatKind::compressed;
}

}  // namespace

Copies::End Copies::end_of(const nvn_gl_view& view, const ViewedTexture& viewed,
                           const CopyRegion& region) {
    const Image& image = image_of(*viewed.texture);
    return {image, view, viewed.view.first_level(), image.place(region, viewed.view.first_layer())};
}

// A blit needs formats that can be drawn to, which compressed ones and a few others cannot.
bool Copies::copies_bits(const End& from, const End& to) {
    // The raw copy takes a single extent, the source's, so without compression the sizes must
    // agree. The targets must too: a multisampled source with a single-sampled destination needs a
    // blit, which resolves the samples.
    return is_compressed(from.image) || is_compressed(to.image) ||
           (from.view.format() == to.view.format() && from.region.width == to.region.width &&
            from.region.height == to.region.height && from.region.depth == to.region.depth &&
            from.image.shape().target == to.image.shape().target);
}

void Copies::apply(const cmd::CopyTextureToTexture& command) {
    // Dropped before it is timed or counted.
    if (!command.source.live() || !command.destination.live())
        return;
    const ScopedTime time(TimeCategory::copy);
    const End from = end_of(textures_.for_reading(format_only(command.source)), command.source,
                            command.source_region);
    const End to = end_of(textures_.for_writing(format_only(command.destination)),
                          command.destination, command.destination_region);
    nvn_stats_add(Counter::copies);
    if ((command.flags & (mirror_x | mirror_y)) || !copies_bits(from, to))
        return nvn_gl_blit(from, to, command.flags);

    const CopyRegion &a = from.region, &b = to.region;
    glCopyImageSubData(from.image.name(), from.image.shape().target, from.level, a.x, a.y, a.z,
                       to.image.name(), to.image.shape().target, to.level, b.x, b.y, b.z, a.width,
                       a.height, a.depth);
}

void Copies::apply(const cmd::Downsample& command) {
    apply(cmd::DownsampleTextureView{{command.source, {}}, {command.destination, {}}});
}

void Copies::apply(const cmd::DownsampleTextureView& command) {
    if (!command.source.live() || !command.destination.live())
        return;
    const auto whole = [&](const ViewedTexture& viewed) {
        return textures_.nvn_gl_texture_make_current(*viewed.texture)
            .level_region(viewed.view.first_level());
    };
    apply(cmd::CopyTextureToTexture{command.source, whole(command.source), command.destination,
                                    whole(command.destination), 0});
}

void Copies::nvn_gl_blit(const End& from, const End& to, std::uint32_t flags) const {
    const CopyRegion& a = from.region;
    CopyRegion b = to.region;
    // Mirroring starts the destination at its far edge with a negative size: x 10 and width 20
    // become x 30 and width -20, so the blit runs from 30 back to 10.
    if (flags & mirror_x)
        b.x += std::exchange(b.width, -b.width);
    if (flags & mirror_y)
        b.y += std::exchange(b.height, -b.height);

    const AttachmentPoint read = attachment_point(from.view.format());
    const AttachmentPoint draw = attachment_point(to.view.format());
    // GL rejects linear filtering of depth and stencil, so it is kept for colour.
    const bool linear = (flags & linear_filter) && read.buffers == GL_COLOR_BUFFER_BIT;
    // Blits obey the scissor test and the sRGB switch, which could clip or convert the result.
    const ScopedDisable everywhere(GL_SCISSOR_TEST), unconverted(GL_FRAMEBUFFER_SRGB);
    for (int slice = 0; slice < b.depth; ++slice) {
        // Takes the source slice at the middle of this one: from 4 slices to 2, slice 0 gives 0.5
        // * 4 / 2 = 1 and slice 1 gives 3.
        const int nearest = (slice + 0.5) * a.depth / b.depth;
        from.view.attach(read_, read.attachment, from.level, a.z + nearest);
        to.view.attach(draw_, draw.attachment, to.level, b.z + slice);
        glBlitNamedFramebuffer(read_, draw_, a.x, a.y, a.x + a.width, a.y + a.height, b.x, b.y,
                               b.x + b.width, b.y + b.height, read.buffers,
                               linear ? GL_LINEAR : GL_NEAREST);
    }
    // The next blit may use another attachment point, and a texture left here would stay attached
    // beside the new one.
    glNamedFramebufferTexture(read_, read.attachment, 0, 0);
    glNamedFramebufferTexture(draw_, draw.attachment, 0, 0);
}

}  // namespace ks::gfx::gl
