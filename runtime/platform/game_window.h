// The game's window as the system sees it, where the system says which window is in front
// (Windows); elsewhere the window library's own events tell the focus.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace ks::platform {

enum class GameWindowState { not_seen, in_front, behind, minimised };

// The game window is the first window of this process that the system put in front; until then it
// is not seen. Any thread may ask.
class GameWindow {
public:
    // Nothing where the system does not say which window is in front.
    std::optional<GameWindowState> state();

private:
    std::atomic<std::uintptr_t> window_ = 0;
};

}  // namespace ks::platform
