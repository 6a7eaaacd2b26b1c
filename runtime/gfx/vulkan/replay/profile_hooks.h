// The draw rules that a game's render profile drives, behind the replay's GameHooks seam. Pure
// functions of the draw and its state; the hooks only gather what they need.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/bytes.h"
#include "gfx/model/descriptors.h"
#include "gfx/vulkan/replay/game_hooks.h"
#include "gfx/vulkan/replay/profile_hooks_wide.h"
#include "gfx/vulkan/replay/render_profile.h"
#include "gfx/vulkan/replay/wide_diagnostics.h"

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
    // `hud_area`: hud_area_value of the options.
    ProfileHooks(const RenderProfile& profile, float wide, int hud_area = 0,
                 WideDiagnostics log = WideDiagnostics(WideLogSettings::from_environment()))
        : profile_(profile), wide_(wide), hud_area_(hud_area), log_(std::move(log)) {}

    // The width of the game's window texture: above the profile's native width, the wide-screen
    // rules run. `descriptors` resolve the fragment stage's textures for them.
    void set_screen(float width, const Descriptors* descriptors, float height = 720) {
        screen_width_ = width;
        screen_height_ = height;
        descriptors_ = descriptors;
    }
    // The frame the draws belong to, for the rules' flags of one frame.
    void set_frame(std::int64_t frame) {
        if (frame != frame_)
            log_.frame_started(frame);
        frame_ = frame;
    }

    bool leaves_out(const DrawState& state) override;
    DrawOverrides draw(const DrawView& draw, const DrawState& state) override;
    // While a frame is captured, each texture copy's line.
    void copied(const CopyView& copy) override;

    // The triggered capture's flag, raised as the capture file appears: the present saves that
    // frame's picture. Answered once.
    bool take_capture_trigger() { return log_.take_trigger(); }

    // What the wide-screen rules changed, by rule.
    const std::array<std::uint64_t, 5>& wide_counts() const { return wide_counts_; }
    // Their line for the exit report; empty when the screen was never wider than the game's.
    std::string wide_report() const;

private:
    std::uint32_t vertex_hash(const nvn_program& program);
    // The textures of the fragment stage's bindings (`units`, below unit 32), or of unit 0 when it
    // lists none.
    static constexpr std::size_t most_fragment_bindings = 64;
    struct FragmentTextures {
        std::array<std::optional<WideTexture>, most_fragment_bindings> sampled{};
        std::size_t count = 0;
        std::uint32_t bindings = 0;
        std::optional<WideTexture> texture0;
        std::span<const std::optional<WideTexture>> seen() const { return {sampled.data(), count}; }
    };
    FragmentTextures fragment_textures(const DrawState& state,
                                       std::span<const std::uint8_t> units) const;
    std::optional<WideTexture> fragment_texture(const DrawState& state, std::size_t unit) const;
    void wide_rules_of(const DrawView& draw, const DrawState& state, DrawOverrides& overrides);
    // The diagnostic lines of one draw, with the log on.
    void diagnose(const DrawState& state);

    const RenderProfile profile_;
    const float wide_;
    const int hud_area_;
    float screen_width_ = 0, screen_height_ = 720;
    const Descriptors* descriptors_ = nullptr;
    std::int64_t frame_ = 0;
    WideFrame wide_frame_;
    WideDiagnostics log_;
    std::uint32_t vertex_program_ = 0, fragment_program_ = 0;  // the draw's, with the log on
    WideChange change_;  // the bytes of the last draw's overrides
    std::array<std::uint64_t, 5> wide_counts_{};
    struct Kept {
        const std::uint8_t* code = nullptr;
        std::uint32_t hash = 0;
    };
    std::unordered_map<const nvn_program*, Kept> hashes_;
};

}  // namespace ks::gfx::vk
