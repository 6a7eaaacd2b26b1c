/*
 * Turns the controller's state into one frame's Controls; action, pause and quit fire only when a
 * button goes down.
 */
#include "sample/game/program/pad.h"

#include <nn/hid.h>

#include <algorithm>
#include <utility>

namespace afterglow {

namespace hid = nn::hid;

Pad::Pad() { hid::InitializeNpad(); }

Controls Pad::poll() {
    hid::NpadFullKeyState state{};
    hid::GetNpadState(&state, hid::NpadId::No1);
    // Leaves the buttons that were up at the last poll; held_ already has this frame's, which the
    // cross reads next.
    const std::uint64_t pressed = state.buttons & ~std::exchange(held_, state.buttons);
    const int cross = bool(held_ & hid::NpadButton::Right) - bool(held_ & hid::NpadButton::Left);
    const float stick = float(state.analogStickL.x) / hid::AnalogStickMax;
    return {.steering = std::clamp(stick + cross, -1.f, 1.f),
            .action = bool(pressed & (hid::NpadButton::A | hid::NpadButton::B)),
            .pause = bool(pressed & hid::NpadButton::Plus),
            .quit = bool(pressed & hid::NpadButton::Minus)};
}

}  // namespace afterglow
