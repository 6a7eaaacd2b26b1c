#include "services/input/pads/system_xinput.h"

namespace ks::input {

// No library of Linux serves XInput: its pads come through SDL.
XInputDevices* system_xinput() { return nullptr; }

LoadedXInput load_xinput(std::span<const char* const>) { return {}; }

}  // namespace ks::input
