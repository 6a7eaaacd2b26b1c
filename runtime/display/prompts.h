// Keeps the game's menus in step with the player's choice of the confirm button.
#pragma once

#include <cstdint>
#include <span>

namespace ks::display {

// The game library's game_rebind (for each button, the button that it acts as in menus) and
// game_rebind_on. Set before the guest starts.
void prompts_attach(std::span<std::uint8_t, 16> rebind, std::int32_t& rebind_on);

// Called at each poll of the first pad.
void prompts_update(bool swap_confirm);

}  // namespace ks::display
