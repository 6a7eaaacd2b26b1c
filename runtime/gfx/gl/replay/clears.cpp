/*
 * Clears the bound colour, depth and stencil targets or a region of a texture, and tells the
 * driver which targets it may drop. Colour clears all end in clear_color, which names its
 * framebuffer, while depth-stencil clears and discards act on the one bound for drawing. Clears
 * obey write masks and the scissor, so methods that change these have state_ put the game's values
 * back.
 */
#include "gfx/gl/replay/clears.h"

namespace ks::gfx::gl {
namespace {

constexpr unsigned all_channels = 0xF;

// The plain clear calls give integer targets their integers too.
ColorKind kind_for(ColorKind given, const nvn_gl_view& view) {
    // A colour {7, 0, 0, 0} given as floating for an unsigned integer target is thus written as
    // the integer 7, not as the float with those bits.
    return given == ColorKind::floating ? color_kind(view.format()) : given;
}

}  // namespace

void Clears::clear_color(GLuint framebuffer, unsigned target, unsigned channel_mask, ColorKind kind,
                         const ColorBits& color) const {
    // The clear calls below obey the channel mask, so the command's mask replaces the game's until
    // it is restored.
    set_channel_mask(target, channel_mask);
    if (kind == ColorKind::unsigned_integer)
        glClearNamedFramebufferuiv(framebuffer, GL_COLOR, target, color.data());
    else if (kind == ColorKind::signed_integer)
        glClearNamedFramebufferiv(framebuffer, GL_COLOR, target,
                                  std::bit_cast<std::array<GLint, 4>>(color).data());
    else
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, target,
                                  std::bit_cast<std::array<GLfloat, 4>>(color).data());
    state_.restore_channel_mask(target);
}

void Clears::fill(GLuint framebuffer, std::array<float, 4> color) const {
    // Either state would spoil a full clear: the scissor would cut it, and rasterizer discard
    // would drop it.
    const ScopedDisable everywhere(GL_SCISSOR_TEST), in_any_case(GL_RASTERIZER_DISCARD);
    clear_color(framebuffer, 0, all_channels, ColorKind::floating, std::bit_cast<ColorBits>(color));
}

void Clears::apply(const cmd::ClearColor& command) {
    if (!state_.can_draw())
        return;
    // A target without a view clears nothing, yet the command is still counted.
    if (const nvn_gl_view* view = targets_.views().colors[command.target]) {
        clear_color(targets_.framebuffer(), command.target, command.channel_mask,
                    kind_for(command.kind, *view), command.color);
    }
    ++frame_.clears;
}

void Clears::apply(const cmd::ClearDepthStencil& command) {
    const GLbitfield buffers = (command.clear_depth ? GL_DEPTH_BUFFER_BIT : 0) |
                               (command.stencil_mask != 0 ? GL_STENCIL_BUFFER_BIT : 0);
    if (!state_.can_draw() || buffers == 0)
        return;
    // glClear obeys the depth mask, so a game that has depth writes off would otherwise keep its
    // old depth.
    glDepthMask(GL_TRUE);
    glStencilMaskSeparate(GL_FRONT_AND_BACK, command.stencil_mask);
    glClearDepth(command.depth);
    glClearStencil(command.stencil);
    glClear(buffers);
    state_.restore_depth_stencil_masks();
    ++frame_.clears;
}

void Clears::apply(const cmd::ClearTexture& command) {
    if (!command.target.live())
        return;
    const nvn_gl_view& view = textures_.for_writing(format_only(command.target));
    const Image& image = image_of(*command.target.texture);
    const int level = command.target.view.first_level();
    // Moves the region from the view's layers to the image's own.
    const CopyRegion region =
        image.place(command.whole_level ? image.level_region(level) : command.region,
                    command.target.view.first_layer());
    const ScopedDisable in_any_case(GL_RASTERIZER_DISCARD);
    // A clear covers the whole attachment, so the scissor limits x and y, and the loop limits the
    // slices.
    set_scissor(0, {region.x, region.y, region.width, region.height});
    // Only the slices that the level has: a region may reach past them, or start before them.
    const int slices = image.shape().target == GL_TEXTURE_3D ? image.level_region(level).depth
                                                             : image.shape().layers;
    // With z 2, depth 4 and 5 slices, end is min(6, 5) = 5, and slices 2, 3 and 4 are cleared. The
    // 64-bit sum cannot overflow.
    const int end = std::min<std::int64_t>(std::int64_t(region.z) + region.depth, slices);
    for (int slice = std::max(region.z, 0); slice < end; ++slice) {
        view.attach(scratch_, GL_COLOR_ATTACHMENT0, level, slice);
        clear_color(scratch_, 0, command.channel_mask, kind_for(command.kind, view), command.color);
    }
    glNamedFramebufferTexture(scratch_, GL_COLOR_ATTACHMENT0, 0, 0);
    state_.restore_first_scissor();
    ++frame_.clears;
}

void Clears::apply(const cmd::Discard& command) {
    constexpr GLenum depth_stencil[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    const GLenum color = GL_COLOR_ATTACHMENT0 + command.color_target;
    // After this the contents are undefined, so a target must be written again before it is read.
    if (command.depth_stencil && targets_.views().depth)
        glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, std::size(depth_stencil), depth_stencil);
    else if (!command.depth_stencil && targets_.views().colors[command.color_target])
        glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &color);
}

}  // namespace ks::gfx::gl
