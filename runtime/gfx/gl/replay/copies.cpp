#include "gfx/gl/replay/copies.h"

#include "gfx/common/statistics.h"

namespace ks::gfx::gl {
namespace {

using enum cmd::CopyTextureToTexture::Flag;

bool is_compressed(const Image& image) {
    return image.format().kind == texture::FormatKind::compressed;
}

int slices(const nvn_gl_view& view, const CopyRegion& region) {
    return view.is_layered() ? std::max(region.depth, 1) : 1;
}

}  // namespace

// A blit needs formats that can be drawn to, which compressed ones and a few others cannot.
bool Copies::copies_bits(const End& from, const End& to) {
    return is_compressed(from.image) || is_compressed(to.image) ||
           (from.view.format() == to.view.format() && from.region.width == to.region.width &&
            from.region.height == to.region.height && from.region.depth == to.region.depth &&
            from.image.shape().target == to.image.shape().target);
}

void Copies::apply(const cmd::CopyTextureToTexture& command) {
    if (!command.source.live() || !command.destination.live())
        return;
    const ScopedTime time(TimeCategory::copy);
    const nvn_gl_view& source = textures_.for_reading(with_later_layers(command.source));
    const nvn_gl_view& destination = textures_.for_writing(with_later_layers(command.destination));
    const End from{image_of(*command.source.texture), source, command.source_region};
    const End to{image_of(*command.destination.texture), destination, command.destination_region};
    nvn_stats_add(Counter::copies);
    if ((command.flags & (mirror_x | mirror_y)) || !copies_bits(from, to))
        return nvn_gl_blit(from, to, command.flags);

    const CopyRegion a = from.image.place(from.region, source.shape().base_layer);
    const CopyRegion b = to.image.place(to.region, destination.shape().base_layer);
    glCopyImageSubData(from.image.name(), from.image.shape().target, source.shape().base_level, a.x,
                       a.y, a.z, to.image.name(), to.image.shape().target,
                       destination.shape().base_level, b.x, b.y, b.z, a.width, a.height, a.depth);
}

void Copies::apply(const cmd::Downsample& command) {
    apply(cmd::DownsampleTextureView{{command.source, {}}, {command.destination, {}}});
}

void Copies::apply(const cmd::DownsampleTextureView& command) {
    if (!command.source.live() || !command.destination.live())
        return;
    const auto whole = [&](const ViewedTexture& viewed) {
        const int level = textures_.for_reading(viewed).shape().base_level;
        return image_of(*viewed.texture).level_region(level);
    };
    apply(cmd::CopyTextureToTexture{command.source, whole(command.source), command.destination,
                                    whole(command.destination), 0});
}

void Copies::nvn_gl_blit(const End& from, const End& to, std::uint32_t flags) const {
    const CopyRegion& a = from.region;
    CopyRegion b = to.region;
    if (flags & mirror_x)
        b.x += std::exchange(b.width, -b.width);
    if (flags & mirror_y)
        b.y += std::exchange(b.height, -b.height);

    const AttachmentPoint read = attachment_point(from.view.format());
    const AttachmentPoint draw = attachment_point(to.view.format());
    const bool linear = (flags & linear_filter) && read.buffers == GL_COLOR_BUFFER_BIT;
    const ScopedDisable everywhere(GL_SCISSOR_TEST), unconverted(GL_FRAMEBUFFER_SRGB);
    const int source_slices = slices(from.view, a), destination_slices = slices(to.view, b);
    for (int slice = 0; slice < destination_slices; ++slice) {
        const int nearest = (slice + 0.5) * source_slices / destination_slices;
        from.view.attach(read_, read.attachment, a.z + nearest);
        to.view.attach(draw_, draw.attachment, b.z + slice);
        glBlitNamedFramebuffer(read_, draw_, a.x, a.y, a.x + a.width, a.y + a.height, b.x, b.y,
                               b.x + b.width, b.y + b.height, read.buffers,
                               linear ? GL_LINEAR : GL_NEAREST);
    }
    glNamedFramebufferTexture(read_, read.attachment, 0, 0);
    glNamedFramebufferTexture(draw_, draw.attachment, 0, 0);
}

}  // namespace ks::gfx::gl
