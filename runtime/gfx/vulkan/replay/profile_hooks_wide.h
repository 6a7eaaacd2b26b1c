// The wide-screen rules: when the game draws its window texture wider than its native 16:9, some
// of its full-screen effects and 2D layers are still built for the native width. Each rule knows
// such a draw by the shape of its vertex and uniform data and answers what to change for that one
// draw: a uniform binding of the vertex stage, vertex stream 0 (a moved copy), the scissor, or
// black side bars after it. Pure functions of the profile, the draw and the frame's flags.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "gfx/model/commands.h"
#include "gfx/vulkan/replay/render_profile.h"

namespace ks::gfx::vk {

struct WideAttribute {
    std::uint32_t format = 0;  // the game's vertex format; 0: none
    std::uint32_t stream = 0;
    std::uint32_t offset = 0;
};

struct WideTexture {
    std::uint32_t width = 0, height = 0;
    bool flat = true;  // a 2D texture
};

// What the rules read of one draw.
struct WideDraw {
    float screen_width = 1280;  // the game's window texture
    std::span<const WideAttribute> attributes;
    ByteView stream0;  // vertex stream 0, with its stride
    std::uint32_t stride = 0;
    // The vertices the draw reads: first .. end.
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    std::span<const ByteView> vertex_bindings;  // the vertex stage's uniform bindings
    Viewport viewport{};
    PixelRectangle scissor{};
    bool scissor_enabled = false;
    std::optional<std::uint32_t> target0_width;  // colour target 0, when one is bound
    bool blends = false;                         // colour target 0 blends
    bool additive = false;                       // and adds its colour to the target's
    // The textures the fragment stage samples: those of its texture bindings below unit 32 (none
    // where the unit holds none), or of unit 0 when the stage lists no binding.
    std::span<const std::optional<WideTexture>> fragment_textures;
    std::uint32_t fragment_bindings = 0;  // the stage's texture bindings, of every unit
    std::optional<WideTexture> texture0;  // the fragment stage's unit 0
    int hud_area = 0;                     // hud_area_value
    std::int64_t frame = 0;
    std::uint32_t pass_width = 0, pass_height = 0;  // colour target 0's, when one is bound
    bool log = false;                               // write the rules' notes
};

// What the 2D-layer rule remembers within a frame (and of the frame before).
struct WideFrame {
    std::int64_t frame = -1;
    bool hud_seen = false, wide_layer_seen = false;
    int banner = 0;                             // 0 none, 1 seen, 2 finished
    int banner_word = 0;                        // the banner's placement: 0, 1 or 2
    std::int64_t last_wide_layer_frame = -100;  // a frame that saw a wide layer and no HUD
};

enum class WideRule : std::uint8_t { none, full_screen_quad, quad_2d, effect_3d, layer_2d };

// What a rule saw of a draw, for the log: a 2D quad's matrix and its extents, a widened 3D
// effect, a 2D layer's extents and a layer's moved screen coordinates.
struct WideNote {
    enum Kind : std::uint8_t { quad_seen, quad_extent, effect, layer_seen, layer_uv };
    Kind kind;
    std::string text;
};

struct WideChange {
    WideRule rule = WideRule::none;
    // The bytes that stand in for one uniform binding of the vertex stage.
    std::optional<std::uint32_t> binding;
    std::vector<std::uint8_t> binding_bytes;
    // A moved copy of vertex stream 0 from the range's first vertex: the draw rebases on it.
    std::vector<std::uint8_t> stream0;
    std::int64_t stream0_first = 0;
    std::optional<PixelRectangle> scissor;  // enabled
    float side_bars_for = 0;      // above the native width: clear side bars for that picture width
    std::vector<WideNote> notes;  // with the log on

    bool changes() const { return binding || !stream0.empty() || scissor || side_bars_for > 0; }
};

// The vertices a draw reads: arrays from their first vertex, elements from the smallest to the
// largest index (leaving out the restart index) plus the base vertex.
std::optional<std::pair<std::int64_t, std::int64_t>> draw_vertex_range(
    bool indexed, std::int64_t first, std::int64_t count, ByteView indices = {},
    std::uint32_t index_log2 = 1, std::int64_t base_vertex = 0, bool restart = false);

// Rules A to D in order; the first that changes the draw ends it (B's side bars go on to C).
WideChange wide_rules(const WideProfile& profile, const WideDraw& draw, WideFrame& frame);

// The picture width whose side bars a draw asked for, in the pass: {x, width} of the left bar
// and where the right one begins, or none when the bars do not fit.
struct SideBars {
    std::int32_t width = 0, right_x = 0;
};
std::optional<SideBars> side_bars(float picture_width, float native_width, float pass_scale,
                                  std::uint32_t pass_width);

// A picture of the whole 16:9 screen drawn into a window texture of another shape keeps its
// shape: the draw is confined to the largest centred 16:9 area of the pass, and the two bars
// beside it (or above and below) are cleared to black. Each bar reaches one pixel into the area.
struct Pillarbox {
    PixelRectangle area;
    std::array<PixelRectangle, 2> bars;
};
// None for a pass of 16:9 (or an empty one).
std::optional<Pillarbox> pillarbox_of(std::uint32_t pass_width, std::uint32_t pass_height);

// Whether a draw is pillarboxed: the window texture is not 16:9, colour targets are bound, and
// the fragment stage samples a 16:9 texture as tall as the screen.
bool wants_pillarbox(float screen_width, float screen_height, bool colour_targets,
                     std::span<const std::optional<WideTexture>> fragment_textures);

}  // namespace ks::gfx::vk
