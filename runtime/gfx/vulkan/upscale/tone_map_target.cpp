/*
 * Classifies a draw's fragment program through a memo and remembers, for the current frame, the
 * widest live colour target that a tone-map draw writes.
 */
#include "gfx/vulkan/upscale/tone_map_target.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t fragment_slot = 1;

}  // namespace

KnownShader EffectMemo::effect(const DrawState& state) {
    const nvn_program* program = state.programs[fragment_slot];
    if (!program || !classify_)
        return KnownShader::none;
    const ByteView code = program->stage(nvn_shader_stage::fragment).code;
    Known& known = known_[program];
    // The code pointer is compared, not the bytes: a program address that comes back with another
    // code pointer is classified again.
    if (known.code != code.data()) {
        known.code = code.data();
        known.effect = code.empty() ? KnownShader::none : classify_(code);
    }
    return known.effect;
}

void ToneMapTarget::before_draw(const DrawState& state, std::int64_t frame) {
    if (state.colour_count == 0 || effects_.effect(state) != KnownShader::tone_map)
        return;
    if (frame != frame_) {
        frame_ = frame;
        target_ = nullptr;
    }
    for (std::uint32_t i = 0; i < state.colour_count; ++i) {
        nvn_texture* colour = state.colours[i].texture;
        // Equal widths keep the earlier target: 1280, 1920, 1920 ends on the second.
        if (is_live(colour) && (!target_ || colour->description.width > target_->description.width))
            target_ = colour;
    }
}

}  // namespace ks::gfx::vk
