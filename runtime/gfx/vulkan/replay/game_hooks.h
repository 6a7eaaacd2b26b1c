// The seam through which the game's own rules adjust a draw without touching the draw state: once
// per draw the replay asks, with a const view of the draw and of the state, and applies what comes
// back to that draw only. The default changes nothing; the game's rules supply their own.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "gfx/model/commands.h"
#include "gfx/vulkan/replay/draw_state.h"

namespace ks::gfx::vk {

struct DrawView {
    std::uint32_t mode = 0;  // the game's primitive mode
    bool indexed = false;
    std::int32_t count = 0;
    std::int32_t instances = 1;
};

// What one draw does otherwise than the state says.
struct DrawOverrides {
    bool skip = false;
    std::optional<Viewport> viewport;
    std::optional<PixelRectangle> scissor;  // a scissor in place of the state's, on or off
};

class GameHooks {
public:
    virtual ~GameHooks() = default;

    virtual DrawOverrides draw(const DrawView& /*draw*/, const DrawState& /*state*/) { return {}; }
};

}  // namespace ks::gfx::vk
