// The seam through which the game's own rules adjust a draw without touching the draw state: once
// per draw the replay asks, with a const view of the draw and of the state, and applies what comes
// back to that draw only. The default changes nothing; the game's rules supply their own.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gfx/model/commands.h"
#include "gfx/vulkan/replay/draw_state.h"

namespace ks::gfx::vk {

struct DrawView {
    std::uint32_t mode = 0;  // the game's primitive mode
    bool indexed = false;
    std::int32_t count = 0;
    std::int32_t instances = 1;
    // A DrawArrays or DrawElements, whose vertex data the CPU knows: the wide-screen rules read
    // it. Indirect draws have none.
    bool direct = false;
    // An indirect draw whose count or records the GPU reads: the scene and head-up display
    // detection does not look at it.
    bool parameters_on_gpu = false;
    std::int32_t first = 0;  // the first vertex of arrays
    std::int32_t base_vertex = 0;
    BufferRange indices;  // of elements
    std::uint32_t index_log2 = 1;
    // The texture unit of each texture binding of the draw's fragment stage, in the stage's order
    // (a unit may come twice); none without a fragment stage.
    std::span<const std::uint8_t> fragment_units;
};

// What one draw does otherwise than the state says.
struct DrawOverrides {
    std::optional<Viewport> viewport;
    std::optional<PixelRectangle> scissor;  // a scissor in place of the state's, on or off
    // A uniform binding of the vertex stage read from these bytes instead (the hooks keep them
    // until they are asked again).
    std::optional<std::uint32_t> vertex_uniform;
    ByteView vertex_uniform_bytes;
    // Vertex stream 0 read from a moved copy of its vertices from `stream0_first` on: the draw
    // command starts from the copy's first vertex.
    ByteView stream0;
    std::int32_t stream0_first = 0;
    // After the draw, black side bars for a picture this wide (in the game's pixels) whose middle
    // `native_width` the draw covered; 0 none.
    float side_bars_for = 0;
    float native_width = 1280;
    // The draw keeps a 16:9 picture's shape: confined to the pass's centred 16:9 area, with black
    // bars cleared beside it first.
    bool pillarbox = false;
};

// A copy between two textures, its destination region mirrored as the copy asks.
struct CopyView {
    std::int32_t source_width = 0, source_height = 0;
    CopyRegion source;
    std::int32_t destination_width = 0, destination_height = 0;
    CopyRegion destination;
};

class GameHooks {
public:
    virtual ~GameHooks() = default;

    // Asked first, before the draw's stages are chosen: whether the game's diagnostics leave the
    // draw out.
    virtual bool leaves_out(const DrawState& /*state*/) { return false; }
    // Asked once the draw's stages are chosen.
    virtual DrawOverrides draw(const DrawView& /*draw*/, const DrawState& /*state*/) { return {}; }
    // Told of each texture copy before it is recorded, for the game's diagnostics.
    virtual void copied(const CopyView& /*copy*/) {}
};

}  // namespace ks::gfx::vk
