/*
 * Answers every query for the game window's state with nothing.
 */
#include "platform/game_window.h"

namespace ks::platform {

std::optional<GameWindowState> GameWindow::state() { return std::nullopt; }

}  // namespace ks::platform
