// Where the system itself says which keys are down and whether this program has the keyboard, as
// Windows does: by each virtual key's state, so by the letters of the player's own layout, and by
// the process of the window in front. Elsewhere the window's key events say it, and these answer
// nothing.
#pragma once

#include <optional>

#include "display/window_input.h"

namespace ks::display {

std::optional<bool> system_key_is_down(VirtualKey key);

// Whether any window of this process is in front.
std::optional<bool> system_focus();

}  // namespace ks::display
