/*
 * Draws part of a texture into a rectangle of the current framebuffer, with glDrawTextureNV where
 * the driver has it and otherwise as a quad with a small program of its own. The public method
 * checks the texture, decodes both rectangles and sets the tests for either path, so the quad path
 * depends on that work being done first.
 */
#include "gfx/gl/replay/texture_drawer.h"

#include "gfx/gl/shaders/binary_store.h"

namespace ks::gfx::gl {
namespace {

// The quad fills the viewport, which is set to the destination. Coordinates follow from the pixel's
// position, so the clip origin that the game chose does not matter.
constexpr StageText quad_stages[] = {
    {nvn_shader_stage::vertex, R"(#version 460 compatibility
void main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 2.0 - 1.0, 0.0, 1.0); }
)"},
    {nvn_shader_stage::fragment, R"(#version 460 compatibility
layout(binding = 0) uniform sampler2D plain;
layout(binding = 1) uniform sampler2DRect rectangle;
layout(location = 0) uniform int unit;
layout(location = 1) uniform vec4 destination;
layout(location = 2) uniform vec4 source;
void main() {
    vec2 part = (gl_FragCoord.xy - destination.xy) / (destination.zw - destination.xy);
    vec2 at = mix(source.xy, source.zw, part);
    gl_FragColor = unit == 0 ? texture(plain, at) : texture(rectangle, at);
}
)"},
};
// The values are the explicit locations 0, 1 and 2 in the fragment shader, so their order must
// match its layout qualifiers.
enum QuadUniform { unit_location, destination_location, source_location };

}  // namespace

bool TextureDrawer::nvn_gl_draw_texture(const Source& source, const DrawTextureWords& words,
                                        const AlphaTest& alpha_test) {
    const auto [texture, target, sampler] = source;
    GLint width = 0, height = 0;
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &height);
    if ((target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE) || width <= 0 || height <= 0)
        return false;

    auto [to, from] = nvn_drawtexture_decode(words);
    // A 2D sampler takes coordinates from 0 to 1 and a rectangle sampler takes texels: x = 64 in a
    // texture 256 wide becomes 0.25 for the first and stays 64 for the second.
    if (target == GL_TEXTURE_2D)
        from = {from.x0 / width, from.y0 / height, from.x1 / width, from.y1 / height};

    const ScopedDisable no_depth(GL_DEPTH_TEST), no_stencil(GL_STENCIL_TEST);
    std::optional<ScopedDisable> no_bounds;
    if (glDepthBoundsEXT)
        no_bounds.emplace(GL_DEPTH_BOUNDS_TEST_EXT);
    const ScopedDisable own_alpha_test(GL_ALPHA_TEST);
    alpha_test.apply();
    if (glDrawTextureNV) {
        glDrawTextureNV(texture, sampler, to.x0, to.y0, to.x1, to.y1, 0, from.x0, from.y0, from.x1,
                        from.y1);
    } else {
        draw_quad(source, {to, from});
    }
    return true;
}

void TextureDrawer::draw_quad(const Source& source, const DrawTextureRectangles& rectangles) {
    if (!quad_program_)
        quad_program_ = link_program(quad_stages).value_or(Program());
    const auto& [to, from] = rectangles;
    const GLuint unit = source.target == GL_TEXTURE_RECTANGLE ? 1 : 0;
    glProgramUniform1i(quad_program_, unit_location, unit);
    glProgramUniform4f(quad_program_, destination_location, to.x0, to.y0, to.x1, to.y1);
    glProgramUniform4f(quad_program_, source_location, from.x0, from.y0, from.x1, from.y1);
    glBindTextureUnit(unit, source.texture);
    glBindSampler(unit, source.sampler);

    const GLint games_program = get_integer(GL_CURRENT_PROGRAM);
    glUseProgram(quad_program_);
    // These two groups cover the viewport, culling and the polygon mode. The current program
    // belongs to neither, so it is saved and put back separately.
    glPushAttrib(GL_VIEWPORT_BIT | GL_POLYGON_BIT);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // A viewport cannot have a negative size, so a mirrored destination is turned round here and
    // mirrored by the shader. With x0 = 100 and x1 = 50 the viewport starts at 50 and is 50 wide;
    // at x = 60 the shader gets (60 - 100) / (50 - 100) = 0.8.
    glViewportIndexedf(0, std::min(to.x0, to.x1), std::min(to.y0, to.y1), std::abs(to.x1 - to.x0),
                       std::abs(to.y1 - to.y0));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glPopAttrib();
    glUseProgram(games_program);
    glBindTextureUnit(unit, 0);
}

}  // namespace ks::gfx::gl
