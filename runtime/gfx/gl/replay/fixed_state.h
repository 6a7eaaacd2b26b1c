// The fixed-function state. Nearly all of it goes to OpenGL at once; what is kept here is needed
// later, by a draw or to undo what a clear has changed.
#pragma once

#include "gfx/common/device.h"
#include "gfx/gl/resources/render_targets.h"

namespace ks::gfx::gl {

// Kept as a value of its own because the test can be done in two ways: draws pass it to the choice
// of program, while apply sets the test of OpenGL itself.
struct AlphaTest {
    std::uint32_t function = compare_always;
    float reference = 0;

    // For what does not test in its shader.
    void apply() const;
};

class FixedState {
public:
    // What others may read through kept(). The defaults must agree with the state OpenGL is in
    // before the first command.
    struct Kept {
        // Changed by SetRenderEnable, directly or by comparing two reports; while false, can_draw
        // refuses draws.
        bool rendering = true;
        AlphaTest alpha_test;
        ChannelMaskState channel_masks;
        DepthStencilState depth_stencil;
        PolygonState polygon;
        MultisampleState multisample;
        bool discards = false;
        bool clamps_depth = false;
        // Large enough to cut nothing off until the game sets a scissor. The constructor sends
        // this size to OpenGL.
        PixelRectangle first_scissor{0, 0, 16384, 16384};
    };

    // Calls OpenGL, so a context must be current. Both arguments are held by reference and must
    // outlive this object.
    FixedState(const Settings& settings, const RenderTargets& targets);

    const Kept& kept() const { return kept_; }
    // Asks the targets afresh each time, so unbinding the framebuffer stops draws without a notice
    // to this class.
    bool can_draw() const { return kept_.rendering && targets_.framebuffer() != 0; }

    void set_clip_control(const DeviceModes& modes);
    void set_rendering(bool on) { kept_.rendering = on; }
    // Call after binding or forgetting render targets; otherwise the new framebuffer would keep
    // the sample locations it last had.
    void note_new_framebuffer();

    // Before a draw.
    void flush_stencil();

    // After a clear has set masks or a scissor of its own.
    void restore_channel_mask(unsigned target) const;
    void restore_first_scissor() const;
    // Takes full effect only with the next flush_stencil, which sends the stencil part.
    void restore_depth_stencil_masks();

    void apply(const cmd::BindBlendState& command);
    void apply(const cmd::BindColorState& command);
    void apply(const cmd::BindChannelMaskState& command);
    void apply(const cmd::BindMultisampleState& command);
    void apply(const cmd::BindPolygonState& command);
    void apply(const cmd::BindDepthStencilState& command);
    void apply(const cmd::BindCoverageModulationTable& command);
    void apply(const cmd::SetViewports& command);
    void apply(const cmd::SetScissors& command);
    void apply(const cmd::SetDepthRanges& command);
    void apply(const cmd::SetViewportSwizzles& command);
    void apply(const cmd::SetStencilRef& command);
    void apply(const cmd::SetStencilValueMask& command);
    void apply(const cmd::SetStencilMask& command);
    void apply(const cmd::SetBlendColor& command);
    void apply(const cmd::SetAlphaRef& command);
    void apply(const cmd::SetPointSize& command);
    void apply(const cmd::SetLineWidth& command);
    void apply(const cmd::SetPolygonOffsetClamp& command);
    void apply(const cmd::SetSampleMask& command);
    void apply(const cmd::SetRasterizerDiscard& command);
    void apply(const cmd::SetDepthClamp& command);
    void apply(const cmd::SetPrimitiveRestart& command);
    void apply(const cmd::SetPatchSize& command);
    void apply(const cmd::SetDepthBounds& command);
    void apply(const cmd::SetConservativeRasterEnable& command);
    void apply(const cmd::SetConservativeRasterDilate& command);
    void apply(const cmd::SetSubpixelPrecisionBias& command);
    void apply(const cmd::SetTessellationLevels& command);

private:
    // The values of one face that arrive by separate commands and wait for flush_stencil. The
    // masks start with all eight stencil bits on.
    struct StencilFace {
        std::uint32_t reference = 0;
        std::uint32_t value_mask = 0xFF;
        std::uint32_t write_mask = 0xFF;
    };

    // Changes one field of the faces named by the bits and sends nothing itself.
    void set_stencil(std::uint32_t faces, std::uint32_t StencilFace::* field, std::uint32_t value);
    // Expects the new state in kept_ already and is given the one it replaced.
    void apply_multisample_extras(const MultisampleState& before) const;

    const Settings& settings_;
    const RenderTargets& targets_;
    Kept kept_;
    StencilFace front_, back_;
    // True at first, so the first draw sends the defaults even if no stencil command came before
    // it.
    bool stencil_dirty_ = true;
    // Never goes back to false, as framebuffers remember their locations.
    bool locations_were_set_ = false;  // in any framebuffer
};

void set_channel_mask(unsigned target, unsigned mask);
void set_scissor(unsigned index, const PixelRectangle& scissor);

}  // namespace ks::gfx::gl
