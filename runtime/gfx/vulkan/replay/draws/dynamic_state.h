// The dynamic state of a draw: what the game's fixed-function state becomes in Vulkan's dynamic
// commands, computed from the draw state (pure, table-tested), then recorded with a shadow of what
// the command buffer holds, so that only changes are recorded. Two groups: the core commands, and
// those of extended dynamic state 3 (blending, write masks, polygon mode, alpha to coverage,
// sample mask, depth clamp).
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/vulkan/frames/commands.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/game_hooks.h"
#include "gfx/vulkan/replay/pass_geometry.h"

namespace ks::gfx::vk {

// What the device lets the draw set dynamically, fixed at its start.
struct DynamicFeatures {
    bool wide_lines = false;
    bool depth_bias_clamp = false;
    bool depth_bounds = false;
    bool state3 = false;                     // blending, masks, polygon mode, sample mask
    bool dynamic_alpha_to_coverage = false;  // with state3
    bool depth_clamp = false;                // with state3
    bool negative_one_to_one = false;        // the depth mode of -1 to 1, dynamically
    float smallest_line_width = 1;
};

DynamicFeatures dynamic_features(const Device& device);

// The game's device modes: where the picture's first row is, and the range of clip depths.
struct ClipModes {
    bool upper_left = false;   // else lower left, as OpenGL has it
    bool zero_to_one = false;  // else -1 to 1
};

struct CoreDynamicValues {
    VkViewport viewport{};
    VkRect2D scissor{};
    float line_width = 1;
    float depth_bias_constant = 0, depth_bias_clamp = 0, depth_bias_slope = 0;
    std::array<float, 4> blend_constants{};
    std::array<std::uint32_t, 2> compare_masks{}, write_masks{}, references{};
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    bool depth_test = false, depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS;
    bool stencil_test = false;
    struct StencilFace {
        VkStencilOp fail, pass, depth_fail;
        VkCompareOp compare;
        bool operator==(const StencilFace&) const = default;
    };
    std::array<StencilFace, 2> stencil_ops{};
    bool depth_bias = false, rasterizer_discard = false;
    bool depth_bounds = false;
    float depth_bounds_min = 0, depth_bounds_max = 1;
    bool negative_one_to_one = false;

    bool operator==(const CoreDynamicValues&) const;
};

struct BlendDynamicValues {
    std::uint32_t targets = 0;
    std::array<VkBool32, colour_target_count> enables{};
    std::array<VkColorBlendEquationEXT, colour_target_count> equations{};
    std::array<VkColorComponentFlags, colour_target_count> write_masks{};
    VkPolygonMode polygon_mode = VK_POLYGON_MODE_FILL;
    bool alpha_to_coverage = false;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkSampleMask sample_mask = ~0u;
    bool depth_clamp = false;
};

// KS_VK_TEST: overrides of the game's state, to find which part of it a fault of the picture
// comes from.
struct StateTests {
    bool no_cull = false;                 // bit 0
    bool depth_clamp = false;             // bit 1
    bool no_depth_bias = false;           // bit 2
    bool equal_is_always = false;         // bit 5
    bool log_depth_compares = false;      // bit 6
    bool equal_is_less_equal = false;     // bit 7
    bool equal_is_greater_equal = false;  // bit 8 without bit 7
    bool alpha_to_coverage = false;       // bit 10

    static StateTests from_bits(std::int64_t bits);
};

VkCompareOp compare_op(std::uint32_t function);
VkStencilOp stencil_op(std::uint32_t operation);

// The game's viewport and scissor (and those of the overrides) are in its own texels; `scale`
// brings them to those of a pass drawn at the resolution scale.
CoreDynamicValues core_dynamic_values(const DrawState& state, AreaSize pass,
                                      const DynamicFeatures& features, ClipModes modes,
                                      const DrawOverrides& overrides = {}, PassScale scale = {},
                                      const StateTests& tests = {});
BlendDynamicValues blend_dynamic_values(const DrawState& state, std::uint32_t targets,
                                        std::uint32_t samples, const StateTests& tests = {});

// Commands recorded and left out by the shadow; a value of each face (stencil masks, references
// and operations) counts as two.
struct DynamicCounters {
    std::uint64_t recorded = 0, left_out = 0;
};

class DynamicState {
public:
    DynamicState(const DeviceCalls& calls, Commands& commands, CommandStream& stream,
                 DynamicFeatures features, bool shadow)
        : vk_(calls), commands_(commands), stream_(stream), features_(features), shadow_(shadow) {}

    void record(const CoreDynamicValues& values);
    void record(const BlendDynamicValues& values);
    // A new command buffer, or commands of the renderer's own: nothing is known to be set.
    void forget() {
        core_valid_ = false;
        blend_valid_ = false;
    }

    const DynamicFeatures& features() const { return features_; }
    const DynamicCounters& counters() const { return counters_; }

private:
    std::uint64_t core_commands() const;
    bool changed(bool differs, std::uint64_t commands = 1);

    const DeviceCalls& vk_;
    Commands& commands_;
    CommandStream& stream_;
    const DynamicFeatures features_;
    const bool shadow_;
    bool core_valid_ = false, blend_valid_ = false;
    bool valid_now_ = false;  // of the group being recorded
    CoreDynamicValues core_{};
    BlendDynamicValues blend_{};
    DynamicCounters counters_;
};

}  // namespace ks::gfx::vk
