/*
 * Translates the fixed-function commands into OpenGL calls, most of them at once. Values that a
 * later draw or clear needs are also stored in kept_, from which the restore methods put back what
 * a clear has overridden. Stencil values are only gathered and marked dirty, and flush_stencil
 * must send them before a draw. Sample locations are applied again whenever the framebuffer
 * changes, because OpenGL stores them there. Commands that rest on optional extensions mostly do
 * nothing where the driver lacks the function.
 */
#include "gfx/gl/replay/fixed_state.h"

#include "base/bit_set.h"
#include "gfx/gl/driver/enums.h"

namespace ks::gfx::gl {
namespace {

// Locations are given in sixteenths of a pixel, while OpenGL takes fractions: 8 becomes 0.5.
constexpr float location_steps = 16;

// Acts on the framebuffer bound for drawing. The enable goes out even when it is off, so that a
// framebuffer which had locations of its own returns to the standard ones.
void set_sample_locations(const MultisampleState& state) {
    glFramebufferParameteri(GL_DRAW_FRAMEBUFFER, GL_FRAMEBUFFER_PROGRAMMABLE_SAMPLE_LOCATIONS_ARB,
                            state.sample_locations_enable);
    if (!state.sample_locations_enable)
        return;
    std::vector<float> positions;
    for (const SampleLocation location : state.locations)
        positions.insert(positions.end(),
                         {location.x / location_steps, location.y / location_steps});
    glFramebufferParameteri(GL_DRAW_FRAMEBUFFER, GL_FRAMEBUFFER_SAMPLE_LOCATION_PIXEL_GRID_ARB,
                            state.sample_locations_grid);
    // The count is in locations, each two floats in positions. The clamp turns 0 samples into 1
    // and keeps the driver from reading past the end of the vector.
    glFramebufferSampleLocationsfvNV(GL_DRAW_FRAMEBUFFER, 0,
                                     std::clamp<int>(state.samples, 1, state.locations.size()),
                                     positions.data());
}

}  // namespace

// A comparison that always passes needs no test, so the test is then switched off altogether.
void AlphaTest::apply() const {
    set_enabled(GL_ALPHA_TEST, comparison(function) != GL_ALWAYS);
    glAlphaFunc(comparison(function), reference);
}

// Bits 0 to 3 of the mask stand for red, green, blue and alpha: a mask of 5 writes red and blue
// only.
void set_channel_mask(unsigned target, unsigned mask) {
    const BitSet channels(mask);
    glColorMaski(target, channels.contains(0), channels.contains(1), channels.contains(2),
                 channels.contains(3));
}

// OpenGL rejects a negative size with an error and would keep the old scissor, so such a size
// becomes 0, which lets nothing through.
void set_scissor(unsigned index, const PixelRectangle& scissor) {
    glScissorIndexed(index, scissor.x, scissor.y, std::max(scissor.width, 0),
                     std::max(scissor.height, 0));
}

FixedState::FixedState(const Settings& settings, const RenderTargets& targets)
    : settings_(settings), targets_(targets) {
    // The sRGB switch stays on from here; whether a write is converted then depends on the format
    // of the target.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_SCISSOR_TEST);
    // The scissor test is on from the start, so the initial rectangle has to be set as well: the
    // one OpenGL starts with has the size of the window. glScissor sets it for all viewports at
    // once.
    glScissor(0, 0, kept_.first_scissor.width, kept_.first_scissor.height);
}

void FixedState::set_clip_control(const DeviceModes& modes) {
    glClipControl(modes.window_origin != 0 ? GL_UPPER_LEFT : GL_LOWER_LEFT,
                  modes.depth != 0 ? GL_ZERO_TO_ONE : GL_NEGATIVE_ONE_TO_ONE);
}

void FixedState::restore_channel_mask(unsigned target) const {
    set_channel_mask(target, kept_.channel_masks.of(target));
}

void FixedState::restore_first_scissor() const { set_scissor(0, kept_.first_scissor); }

// The depth mask goes out at once, but the stencil write masks wait for flush_stencil, which sends
// them for both faces before the next draw.
void FixedState::restore_depth_stencil_masks() {
    glDepthMask(kept_.depth_stencil.depth_write);
    stencil_dirty_ = true;
}

// Blending

void FixedState::apply(const cmd::BindBlendState& command) {
    const BlendState& state = command.state;
    glBlendFuncSeparatei(state.target, blend_factor(state.source_color),
                         blend_factor(state.destination_color), blend_factor(state.source_alpha),
                         blend_factor(state.destination_alpha));
    // The ordinary equation is set in any case and stays in force if there is no advanced mode or
    // the driver lacks the extension.
    glBlendEquationSeparatei(state.target, blend_equation(state.color_equation),
                             blend_equation(state.alpha_equation));
    const std::optional<GLenum> advanced = advanced_blend_equation(state.advanced_mode);
    if (!advanced || !KS_GL_HAS(glBlendParameteriNV))
        return;
    glBlendParameteriNV(GL_BLEND_PREMULTIPLIED_SRC_NV, state.advanced_premultiplied_source);
    glBlendParameteriNV(GL_BLEND_OVERLAP_NV, GL_UNCORRELATED_NV + state.advanced_overlap);
    // Comes last because it replaces the equation set above for this target. The two parameters
    // before it are not per target but hold for the whole context.
    glBlendEquationi(state.target, *advanced);
}

void FixedState::apply(const cmd::BindColorState& command) {
    const ColorState& state = command.state;
    for (unsigned target = 0; target < color_target_count; ++target)
        (state.blends(target) ? glEnablei : glDisablei)(GL_BLEND, target);
    // Copy is what happens without a logic op, and an enabled one would override blending, so copy
    // is treated as off.
    set_enabled(GL_COLOR_LOGIC_OP, state.logic_op != logic_op_copy);
    // The sixteen OpenGL operations are numbered in a row from GL_CLEAR, and the low four bits
    // pick one: 3 gives GL_COPY.
    glLogicOp(GL_CLEAR + bits(state.logic_op, 0, 4));
    // Only kept, not sent: a draw uses it when choosing its program, and the texture drawer is
    // handed it too.
    kept_.alpha_test.function = state.alpha_test;
}

void FixedState::apply(const cmd::BindChannelMaskState& command) {
    // The masks are stored first because restore_channel_mask reads them from kept_.
    kept_.channel_masks = command.state;
    for (unsigned target = 0; target < color_target_count; ++target)
        restore_channel_mask(target);
}

void FixedState::apply(const cmd::SetBlendColor& command) {
    std::apply(glBlendColor, command.color);
}

void FixedState::apply(const cmd::SetAlphaRef& command) {
    kept_.alpha_test.reference = command.reference;
}

// Multisampling

void FixedState::apply(const cmd::BindMultisampleState& command) {
    set_enabled(GL_MULTISAMPLE, command.state.enable);
    set_enabled(GL_SAMPLE_ALPHA_TO_COVERAGE, command.state.alpha_to_coverage);
    // The exchange stores the new state and passes on the old one, so apply_multisample_extras can
    // compare the two.
    apply_multisample_extras(std::exchange(kept_.multisample, command.state));
    // Once set, this stays set: a framebuffer that was given locations must still be told when
    // they are switched off.
    locations_were_set_ |= command.state.sample_locations_enable;
    note_new_framebuffer();
}

// Few drivers have these, so each is touched only while the game uses it.
void FixedState::apply_multisample_extras(const MultisampleState& before) const {
    const MultisampleState& state = kept_.multisample;
    // The old state counts too, so that a feature is switched off once when its use ends: going
    // from 4 raster samples to 0 disables it, and going from 0 to 0 touches nothing.
    if ((state.raster_samples || before.raster_samples) && KS_GL_HAS(glRasterSamplesEXT)) {
        set_enabled(GL_RASTER_MULTISAMPLE_EXT, state.raster_samples);
        if (state.raster_samples)
            glRasterSamplesEXT(state.raster_samples, GL_TRUE);
    }
    if ((state.coverage_modulation_mode || before.coverage_modulation_mode) &&
        KS_GL_HAS(glCoverageModulationNV)) {
        // The mode is used directly as an index, so it must lie between 0 and 3.
        constexpr GLenum modes[] = {GL_NONE, GL_RGB, GL_ALPHA, GL_RGBA};
        glCoverageModulationNV(modes[state.coverage_modulation_mode]);
    }
    if ((state.coverage_to_color || before.coverage_to_color) &&
        KS_GL_HAS(glFragmentCoverageColorNV)) {
        set_enabled(GL_FRAGMENT_COVERAGE_TO_COLOR_NV, state.coverage_to_color);
        glFragmentCoverageColorNV(state.coverage_to_color_output);
    }
}

// To OpenGL, sample locations belong to the framebuffer.
void FixedState::note_new_framebuffer() {
    // Must run after each change of framebuffer or multisample state. It does nothing until a game
    // has used locations, nor while no framebuffer is bound, since the default one takes no such
    // parameters.
    if (locations_were_set_ && targets_.framebuffer() != 0 &&
        KS_GL_HAS(glFramebufferSampleLocationsfvNV))
        set_sample_locations(kept_.multisample);
}

void FixedState::apply(const cmd::SetSampleMask& command) {
    // A mask with all bits set excludes no sample, so the test can be off.
    set_enabled(GL_SAMPLE_MASK, command.mask != ~0u);
    glSampleMaski(0, command.mask);
}

void FixedState::apply(const cmd::BindCoverageModulationTable& command) {
    if (!KS_GL_HAS(glCoverageModulationTableNV))
        return;
    set_enabled(GL_COVERAGE_MODULATION_TABLE_NV, command.enable);
    if (command.enable)
        glCoverageModulationTableNV(command.table.size(), command.table.data());
}

// Depth and stencil

void FixedState::apply(const cmd::BindDepthStencilState& command) {
    // The stencil functions are missing here on purpose: OpenGL takes function, reference and
    // value mask in one call, so flush_stencil joins the kept function with the values from the
    // SetStencil commands.
    const DepthStencilState& state = kept_.depth_stencil = command.state;
    set_enabled(GL_DEPTH_TEST, state.depth_test);
    set_enabled(GL_STENCIL_TEST, state.stencil_test);
    glDepthFunc(comparison(state.depth_function));
    glStencilOpSeparate(GL_FRONT, stencil_operation(state.front_fail),
                        stencil_operation(state.front_depth_fail),
                        stencil_operation(state.front_pass));
    glStencilOpSeparate(GL_BACK, stencil_operation(state.back_fail),
                        stencil_operation(state.back_depth_fail),
                        stencil_operation(state.back_pass));
    // Also marks the stencil state dirty, without which the new functions would not reach OpenGL.
    restore_depth_stencil_masks();
}

// The field pointer lets the three SetStencil commands share this code. With both bits in faces,
// front and back get the same value.
void FixedState::set_stencil(std::uint32_t faces, std::uint32_t StencilFace::* field,
                             std::uint32_t value) {
    if (faces & face_front)
        front_.*field = value;
    if (faces & face_back)
        back_.*field = value;
    stencil_dirty_ = true;
}

void FixedState::apply(const cmd::SetStencilRef& command) {
    set_stencil(command.faces, &StencilFace::reference, command.value);
}

void FixedState::apply(const cmd::SetStencilValueMask& command) {
    set_stencil(command.faces, &StencilFace::value_mask, command.value);
}

void FixedState::apply(const cmd::SetStencilMask& command) {
    set_stencil(command.faces, &StencilFace::write_mask, command.value);
}

void FixedState::flush_stencil() {
    // Clears the mark while testing it, so several draws without a stencil change in between send
    // the values once.
    if (!std::exchange(stencil_dirty_, false))
        return;
    const auto flush = [](GLenum face, unsigned function, const StencilFace& values) {
        glStencilFuncSeparate(face, comparison(function), values.reference, values.value_mask);
        glStencilMaskSeparate(face, values.write_mask);
    };
    flush(GL_FRONT, kept_.depth_stencil.front_function, front_);
    flush(GL_BACK, kept_.depth_stencil.back_function, back_);
}

void FixedState::apply(const cmd::SetDepthClamp& command) {
    // Kept as well as sent, so that other code can learn from kept() whether clamping is on.
    set_enabled(GL_DEPTH_CLAMP, kept_.clamps_depth = command.enable);
}

void FixedState::apply(const cmd::SetDepthBounds& command) {
    if (!KS_GL_HAS(glDepthBoundsEXT))
        return;
    set_enabled(GL_DEPTH_BOUNDS_TEST_EXT, command.enable);
    if (command.enable)
        glDepthBoundsEXT(command.minimum, command.maximum);
}

// Viewports

void FixedState::apply(const cmd::SetViewports& command) {
    // Viewport index first + i gets entry i, and the others keep their values; scissors, depth
    // ranges and swizzles work the same way.
    for (unsigned index = command.first; const auto& [x, y, width, height] : command.viewports)
        glViewportIndexedf(index++, x, y, width, height);
}

void FixedState::apply(const cmd::SetScissors& command) {
    // Returning before anything is kept leaves first_scissor at its initial size, so
    // restore_first_scissor does not bring back an ignored one.
    if (settings_.ignore_scissors)
        return;
    for (unsigned index = command.first; const PixelRectangle& scissor : command.scissors) {
        // Only scissor 0 is remembered, as it is the only one that restore_first_scissor puts
        // back.
        if (index == 0)
            kept_.first_scissor = scissor;
        set_scissor(index++, scissor);
    }
}

void FixedState::apply(const cmd::SetDepthRanges& command) {
    for (unsigned index = command.first; const DepthRange& range : command.ranges)
        glDepthRangeIndexed(index++, range.near, range.far);
}

void FixedState::apply(const cmd::SetViewportSwizzles& command) {
    if (!KS_GL_HAS(glViewportSwizzleNV))
        return;
    const auto source = [](std::uint32_t value) {
        // The eight swizzle values follow one another from POSITIVE_X, so three bits select one: 0
        // is positive x, 1 is negative x and 2 is positive y.
        return GL_VIEWPORT_SWIZZLE_POSITIVE_X_NV + bits(value, 0, 3);
    };
    for (unsigned index = command.first; const auto& [x, y, z, w] : command.swizzles)
        glViewportSwizzleNV(index++, source(x), source(y), source(z), source(w));
}

// Primitives and their rasterization

void FixedState::apply(const cmd::BindPolygonState& command) {
    // Indexed by the two face bits. Entry 0 only fills the gap, as culling is disabled when
    // neither bit is set.
    constexpr GLenum culled_faces[] = {GL_BACK, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    constexpr GLenum offsets[] = {GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE,
                                  GL_POLYGON_OFFSET_FILL};
    const PolygonState& state = kept_.polygon = command.state;
    // Masking off other bits keeps the index within the four entries.
    const unsigned culled = state.cull_face & (face_front | face_back);
    set_enabled(GL_CULL_FACE, culled != 0);
    glCullFace(culled_faces[culled]);
    // Flipping swaps the winding: a nonzero front_face gives GL_CCW normally and GL_CW with
    // flip_faces.
    glFrontFace((state.front_face != 0) != settings_.flip_faces ? GL_CCW : GL_CW);
    glPolygonMode(GL_FRONT_AND_BACK, polygon_mode(state.polygon_mode));
    // Bits 0, 1 and 2 of offset_enables switch the offset for points, lines and filled polygons.
    for (unsigned i = 0; i < std::size(offsets); ++i)
        set_enabled(offsets[i], BitSet(state.offset_enables).contains(i));
}

void FixedState::apply(const cmd::SetPointSize& command) { glPointSize(command.size); }

void FixedState::apply(const cmd::SetLineWidth& command) { glLineWidth(command.width); }

void FixedState::apply(const cmd::SetPolygonOffsetClamp& command) {
    glPolygonOffsetClamp(command.factor, command.units, command.clamp);
}

void FixedState::apply(const cmd::SetRasterizerDiscard& command) {
    // Kept because clears and other operations may need to know that rasterization is off.
    set_enabled(GL_RASTERIZER_DISCARD, kept_.discards = command.enable);
}

void FixedState::apply(const cmd::SetPrimitiveRestart& command) {
    set_enabled(GL_PRIMITIVE_RESTART, command.enable);
    glPrimitiveRestartIndex(command.index);
}

void FixedState::apply(const cmd::SetPatchSize& command) {
    glPatchParameteri(GL_PATCH_VERTICES, command.vertices);
}

void FixedState::apply(const cmd::SetTessellationLevels& command) {
    // OpenGL reads four outer levels but two inner ones, so levels must hold at least as many as
    // the chosen kind needs.
    glPatchParameterfv(command.outer ? GL_PATCH_DEFAULT_OUTER_LEVEL : GL_PATCH_DEFAULT_INNER_LEVEL,
                       command.levels.data());
}

void FixedState::apply(const cmd::SetConservativeRasterEnable& command) {
    // The bias came with the same extension.
    if (glSubpixelPrecisionBiasNV)
        set_enabled(GL_CONSERVATIVE_RASTERIZATION_NV, command.enable);
    else
        nvn_gl_require(!command.enable, "GL_NV_conservative_raster");
}

void FixedState::apply(const cmd::SetConservativeRasterDilate& command) {
    if (KS_GL_HAS(glConservativeRasterParameterfNV))
        glConservativeRasterParameterfNV(GL_CONSERVATIVE_RASTER_DILATE_NV, command.dilate);
}

void FixedState::apply(const cmd::SetSubpixelPrecisionBias& command) {
    if (KS_GL_HAS(glSubpixelPrecisionBiasNV))
        glSubpixelPrecisionBiasNV(command.x_bits, command.y_bits);
}

}  // namespace ks::gfx::gl
