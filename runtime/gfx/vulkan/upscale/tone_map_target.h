// The colour target that the game's tone map writes: in each frame the widest one a draw of the
// tone map's fragment stage renders to. Where no upscaler ran on the scene, the HDR output takes
// the scene's highlights from it.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "gfx/model/texture.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"

namespace ks::gfx::vk {

// The effect class of a fragment stage's code: the game's tone map, its bloom downsample, or none.
using EffectClassifier = std::function<KnownShader(ByteView code)>;

// A draw's fragment program as the classifier sees it, asked once for each program's code.
class EffectMemo {
public:
    explicit EffectMemo(EffectClassifier classify) : classify_(std::move(classify)) {}
    KnownShader effect(const DrawState& state);

private:
    EffectClassifier classify_;
    struct Known {
        const std::uint8_t* code = nullptr;
        KnownShader effect = KnownShader::none;
    };
    std::unordered_map<const nvn_program*, Known> known_;
};

class ToneMapTarget {
public:
    explicit ToneMapTarget(EffectClassifier classify) : effects_(std::move(classify)) {}

    void before_draw(const DrawState& state, std::int64_t frame);
    // The frame's widest target of the tone map, or none.
    nvn_texture* target(std::int64_t frame) const { return frame == frame_ ? target_ : nullptr; }
    // The game finalized the texture.
    void forget(const nvn_texture& texture) {
        if (target_ == &texture)
            target_ = nullptr;
    }

private:
    EffectMemo effects_;
    nvn_texture* target_ = nullptr;
    std::int64_t frame_ = -1;
};

}  // namespace ks::gfx::vk
