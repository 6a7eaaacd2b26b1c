// The system's own XInput pads, where the system has an XInput library.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "services/input/pads/xinput.h"

namespace ks::input {

// Where Windows keeps XInput, newest first: Windows 8 and later have the first, older systems one
// of the others.
constexpr const char* xinput_libraries[] = {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"};

// Loaded by the first call, as the pads start, and kept for the life of the process; null where
// no library serves the pads. Safe from any thread.
XInputDevices* system_xinput();

struct LoadedXInput {
    std::unique_ptr<XInputDevices> pads;
    std::string_view library;  // the name it was loaded by
};

// The pads of the first of `libraries` that offers XInputGetState, tried in order; none when none
// does. The library that serves them is never released.
LoadedXInput load_xinput(std::span<const char* const> libraries);

}  // namespace ks::input
