// Turns player 1's polls into the panel's actions: a press acts once, and a direction held
// repeats, first after a pause and then steadily, as menus do.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "display/panel/panel.h"
#include "display/panel/panel_model.h"

namespace ks::display::panel {

using display::MenuInput;

// The game's button bits that the panel reads.
namespace menu_button {
constexpr std::uint64_t a = 1u << 0, b = 1u << 1, plus = 1u << 10, minus = 1u << 11;
constexpr std::uint64_t left = 1u << 12, up = 1u << 13, right = 1u << 14, down = 1u << 15;
}  // namespace menu_button

using MenuClock = std::chrono::steady_clock;

class MenuReader {
public:
    static constexpr auto first_repeat = std::chrono::milliseconds(400);
    static constexpr auto repeat = std::chrono::milliseconds(110);

    struct Read {
        std::vector<Action> actions;
        bool close = false;  // PLUS and MINUS pressed together, or PLUS alone
    };

    // What was held when the panel opened does nothing until it is let go.
    explicit MenuReader(MenuInput held_at_open = {})
        : previous_(held_at_open), ignored_(held_at_open.buttons) {}

    Read read(const MenuInput& input, MenuClock::time_point now);

private:
    MenuInput previous_;
    std::uint64_t ignored_;
    std::optional<Action> held_direction_;
    MenuClock::time_point next_repeat_;
};

}  // namespace ks::display::panel
