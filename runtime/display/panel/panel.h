// The in-game settings panel: opened with F1, or PLUS and MINUS held together, it holds the game
// while it is open and changes the settings that apply at once, writing each change to
// graphics.ini or controllers.ini so that the next start keeps it. It runs on a thread of its
// own; the overlay asks it to draw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "display/canvas/canvas.h"

namespace ks::display {

// What the panel reads of player 1: buttons in the game's bit order and the left stick.
struct MenuInput {
    std::uint64_t buttons = 0;
    std::int32_t x = 0, y = 0;  // to the right and upwards, ±32767

    bool operator==(const MenuInput&) const = default;
};

// What the panel needs of input, which lies above the display; the host's boot supplies it.
struct PanelHooks {
    std::filesystem::path graphics_ini, controllers_ini;
    MenuInput (*read_menu_input)() = nullptr;
    // The name that controllers.ini gives the first key held now, or empty.
    std::string (*first_key_name)() = nullptr;
    // controllers.ini has changed: input takes it up at once.
    void (*controllers_changed)() = nullptr;
};

// Before the first poll of the game's pads. Without it the panel never opens.
void pcmenu_install(const PanelHooks& hooks);
// The renderer's job that takes up the panel's changes and shows it while the game is held;
// called from the panel's thread. Until one is set the panel is not shown while it holds the game.
void pcmenu_set_render_job(void (*post)());

// Sees the buttons of each poll of pad `npad_id`; true while that player's input must be held
// from the game. For pad 0 it opens the panel on the rising edge of F1 or of PLUS and MINUS
// together, or once KS_PCMENU_OPEN seconds have passed.
bool pcmenu_check_open(std::uint32_t npad_id, std::uint64_t buttons);
bool pcmenu_is_open();
// Closed, or open for a second.
bool pcmenu_settled();
// Whether the renderer composes the panel on the GPU.
void pcmenu_set_gpu_compose(bool on);

// Draws the open panel into the canvas; the overlay calls it under its lock.
void pcmenu_draw(Canvas& canvas);

// The flags of overlay.h that the panel's changes raise (the overlay hands them out).
unsigned pcmenu_take_flags();

}  // namespace ks::display
