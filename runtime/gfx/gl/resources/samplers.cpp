/*
 * Makes GL samplers from the game's descriptors and hands out the same one when a descriptor comes
 * again. Border colours, mirrored wrap modes and reduction modes are fitted to what bindless
 * handles and the driver's extensions allow. A change of filtering empties the map but moves its
 * samplers to a second list, where they stay alive.
 */
#include "gfx/gl/resources/samplers.h"

#include <algorithm>

#include "gfx/common/limited_log.h"
#include "gfx/gl/driver/enums.h"

namespace ks::gfx::gl {
namespace {

constexpr std::uint8_t reduction_min = 1;
constexpr std::uint8_t reduction_max = 2;
constexpr std::uint8_t compare_to_reference = 1;

// Bindless handles take only black or white borders, transparent or opaque.
void set_border(GLuint sampler, ColorBits color, ColorKind kind) {
    // Integer channels become 0 or 1, and one non-zero colour channel is enough for white: (0, 5,
    // 0, 9) gives (1, 1, 1, 1), and (0, 0, 0, 9) gives opaque black.
    if (kind != ColorKind::floating) {
        const GLuint grey = (color[0] | color[1] | color[2]) != 0;
        const ColorBits border = {grey, grey, grey, color[3] != 0};
        if (kind == ColorKind::signed_integer)
            glSamplerParameterIiv(sampler, GL_TEXTURE_BORDER_COLOR,
                                  reinterpret_cast<const GLint*>(border.data()));
        else
            glSamplerParameterIuiv(sampler, GL_TEXTURE_BORDER_COLOR, border.data());
        return;
    }
    const auto given = std::bit_cast<std::array<float, 4>>(color);
    // The brightest colour channel decides: (0.2, 0.7, 0.1, 0.4) becomes (1, 1, 1, 0), as 0.7
    // reaches one half and the alpha of 0.4 does not.
    const float grey = std::max({given[0], given[1], given[2]}) >= 0.5f;
    const std::array<float, 4> border = {grey, grey, grey, float(given[3] >= 0.5f)};
    if (border != given) {
        static LimitedLog log(4);
        log.print(
            "nvn_gl: sampler border colour (%g, %g, %g, %g) is not usable with bindless handles: "
            "using (%g, %g, %g, %g)\n",
            given[0], given[1], given[2], given[3], grey, grey, grey, border[3]);
    }
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border.data());
}

bool offers(const char* extension) { return nvn_gl_require(has_extension(extension), extension); }

GLenum offered_wrap_mode(unsigned mode) {
    const GLenum wanted = wrap_mode(mode);
    const bool extended = wanted == GL_MIRROR_CLAMP_EXT || wanted == GL_MIRROR_CLAMP_TO_BORDER_EXT;
    // The extension is asked about only for the two modes that need it.
    return extended && !offers("GL_EXT_texture_mirror_clamp") ? GL_MIRROR_CLAMP_TO_EDGE : wanted;
}

Sampler make_sampler(const nvn_sampler_desc& from, const TextureFiltering& filtering) {
    // Only the LOD bias and the anisotropy come from the filtered copy; the other parameters
    // follow the game's descriptor.
    const FilteredSampler filtered_from = filtered(from, filtering);
    Sampler sampler = make<Sampler>(glCreateSamplers);
    const auto set = [&](GLenum name, GLenum value) { glSamplerParameteri(sampler, name, value); };
    set(GL_TEXTURE_MIN_FILTER, min_filter(from.min_filter));
    set(GL_TEXTURE_MAG_FILTER, from.mag_filter != 0 ? GL_LINEAR : GL_NEAREST);
    set(GL_TEXTURE_WRAP_S, offered_wrap_mode(from.wrap[0]));
    set(GL_TEXTURE_WRAP_T, offered_wrap_mode(from.wrap[1]));
    set(GL_TEXTURE_WRAP_R, offered_wrap_mode(from.wrap[2]));
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, from.min_lod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, from.max_lod);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, filtered_from.lod_bias);
    set_border(sampler, from.border_color, from.border_kind);
    if (filtered_from.max_anisotropy > 1)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, filtered_from.max_anisotropy);
    // Other values leave GL's default, the weighted average.
    if ((from.reduction_filter == reduction_min || from.reduction_filter == reduction_max) &&
        offers("GL_ARB_texture_filter_minmax"))
        set(GL_TEXTURE_REDUCTION_MODE_ARB,
            from.reduction_filter == reduction_min ? GL_MIN : GL_MAX);
    if (from.compare_mode == compare_to_reference) {
        set(GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        set(GL_TEXTURE_COMPARE_FUNC, comparison(from.compare_function));
    }
    return sampler;
}

}  // namespace

GLuint Samplers::nvn_gl_sampler(const std::optional<nvn_sampler_desc>& descriptor) {
    if (!descriptor)
        return 0;
    // The key is the descriptor's raw bytes, so descriptors share a sampler only if they agree in
    // all of them. A new key gets an empty sampler here, which is then filled in place.
    Sampler& sampler = samplers_[std::bit_cast<Key>(*descriptor)];
    if (!sampler)
        sampler = make_sampler(*descriptor, filtering_);
    return sampler;
}

std::size_t Samplers::change(TextureFiltering filtering) {
    filtering_ = filtering;
    const std::size_t made = samplers_.size();
    for (auto& [key, sampler] : samplers_)
        kept_.push_back(std::move(sampler));
    // The map now holds only moved-from samplers. Without them, the next request for a descriptor
    // makes its sampler with the new filtering.
    samplers_.clear();
    return made;
}

}  // namespace ks::gfx::gl
