/*
 * Turns the game's colour and depth targets into a bound draw framebuffer. `bind` resolves each
 * live target to a GL view, which also marks its texture as written by the GPU, and looks the set
 * of views up in a cache of at most 256 framebuffers, making one on a miss. The cache compares
 * views by address, so `forget` has to run while the texture's image still exists.
 */
#include "gfx/gl/resources/render_targets.h"

#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

constexpr std::size_t max_cached = 256;

void report_incomplete(const RenderTargets::Views& views, GLenum status) {
    static LimitedLog log(20);
    counts.add(Count::incomplete_framebuffers);
    const auto name = [](const nvn_gl_view* view) { return view ? view->name() : 0; };
    // Counts up to the last colour present, gaps included: targets 0 and 2 alone count as 3.
    std::size_t colors = color_target_count;
    while (colors > 0 && !views.colors[colors - 1])
        --colors;
    log.print(
        "nvn_gl: framebuffer incomplete (status 0x%x): %d colour targets (first gl %u), depth gl "
        "%u kind %d\n",
        status, colors, name(views.colors[0]), name(views.depth),
        views.depth ? views.depth->format().kind : texture::FormatKind::color);
}

Framebuffer make_framebuffer(const RenderTargets::Views& views) {
    Framebuffer framebuffer = make<Framebuffer>(glCreateFramebuffers);
    // Zero is GL_NONE, so a gap keeps its place: with only targets 0 and 2 the list is attachment
    // 0, none, attachment 2, and output 2 still reaches target 2.
    std::array<GLenum, color_target_count> buffers{};
    for (unsigned i = 0; i < color_target_count; ++i) {
        if (views.colors[i]) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
            views.colors[i]->attach(framebuffer, buffers[i]);
        }
    }
    if (const nvn_gl_view* depth = views.depth) {
        depth->attach(framebuffer, depth->format().has_depth_or_stencil()
                                       ? attachment_point(depth->format()).attachment
                                       : GL_DEPTH_ATTACHMENT);
    }
    glNamedFramebufferDrawBuffers(framebuffer, buffers.size(), buffers.data());
    counts.add(Count::framebuffers);
    const GLenum status = glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        report_incomplete(views, status);
    return framebuffer;
}

}  // namespace

AttachmentPoint attachment_point(const texture::nvn_format_desc& format) {
    using enum texture::FormatKind;
    switch (format.kind) {
    case depth: return {GL_DEPTH_ATTACHMENT, GL_DEPTH_BUFFER_BIT};
    case stencil: return {GL_STENCIL_ATTACHMENT, GL_STENCIL_BUFFER_BIT};
    case depth_stencil:
        return {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT};
    default: return {GL_COLOR_ATTACHMENT0, GL_COLOR_BUFFER_BIT};
    }
}

void RenderTargets::nvn_gl_bind_render_targets(std::span<const ViewedTexture> colors,
                                               const ViewedTexture& depth) {
    // Cleared first, since the span may be shorter than the array and the last call's targets
    // would otherwise stay.
    colors_ = {};
    std::copy_n(colors.begin(), std::min(colors.size(), colors_.size()), colors_.begin());
    depth_ = depth;
    bind();
}

void RenderTargets::bind() {
    size_ = {};
    const auto view_of = [&](const ViewedTexture& target) -> const nvn_gl_view* {
        if (!target.live())
            return nullptr;
        const nvn_gl_view& view = textures_.for_writing(target);
        // The first live target sets the size, colours before depth, at the level its view starts
        // from: level 1 of a 256x128 texture gives 128x64.
        if (size_.width == 0)
            size_ = image_of(*target.texture).level_region(view.shape().base_level);
        return &view;
    };
    for (unsigned i = 0; i < color_target_count; ++i)
        views_.colors[i] = view_of(colors_[i]);
    views_.depth = view_of(depth_);
    framebuffer_ = views_ != Views{} ? framebuffer_for(views_) : 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
}

GLuint RenderTargets::framebuffer_for(const Views& views) {
    if (const auto found = std::ranges::find(cache_, views, &Cached::views); found != cache_.end())
        return found->framebuffer;
    // A full cache is replaced in turn: evictions 0 to 255 take entries 0 to 255, and the next
    // takes entry 0 again.
    Cached& entry =
        cache_.size() < max_cached ? cache_.emplace_back() : cache_[evictions_++ % max_cached];
    entry = {views, make_framebuffer(views)};
    return entry.framebuffer;
}

void RenderTargets::forget(const nvn_texture& texture) {
    const auto shows_it = [&](const Views& views) {
        return std::ranges::any_of(image_of(texture).views(), [&](const nvn_gl_view& view) {
            return views.depth == &view || std::ranges::count(views.colors, &view) != 0;
        });
    };
    // An entry left behind would hold dangling pointers, and a new view at the same address would
    // match it.
    std::erase_if(cache_, [&](const Cached& entry) { return shows_it(entry.views); });
    if (shows_it(views_))
        bind();
}

}  // namespace ks::gfx::gl
