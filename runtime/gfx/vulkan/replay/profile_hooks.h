// The draw rules that a game's render profile drives, behind the replay's GameHooks seam. Pure
// functions of the draw and its state; the hooks only gather what they need.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "base/bytes.h"
#include "gfx/vulkan/replay/game_hooks.h"
#include "gfx/vulkan/replay/render_profile.h"

namespace ks::gfx::vk {

// 32-bit FNV-1a over a stage's code, with bit 0 set so that no hash is 0.
std::uint32_t program_code_hash(ByteView code);

// What the widening rule looks at in one draw.
struct WideningDraw {
    std::uint32_t mode = 0;
    std::uint32_t vertex_hash = 0;
    bool fragment_stage = false;
    bool viewport_set = false;
    Viewport viewport{};
    ByteView vertex_binding0;  // uniform binding 0 of the vertex stage
};

// The widened viewport of a known program's draw, or none.
std::optional<Viewport> widened_viewport(const RenderProfile& profile, float wide,
                                         const WideningDraw& draw);

class ProfileHooks final : public GameHooks {
public:
    ProfileHooks(const RenderProfile& profile, float wide) : profile_(profile), wide_(wide) {}

    DrawOverrides draw(const DrawView& draw, const DrawState& state) override;

private:
    std::uint32_t vertex_hash(const nvn_program& program);

    const RenderProfile profile_;
    const float wide_;
    struct Kept {
        const std::uint8_t* code = nullptr;
        std::uint32_t hash = 0;
    };
    std::unordered_map<const nvn_program*, Kept> hashes_;
};

}  // namespace ks::gfx::vk
