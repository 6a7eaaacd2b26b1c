// kestrel-game --pad-test and --pad-map, which help a player set up a pad. Both return the exit
// code.
#pragma once

#include "services/input/pads/sdl_pads.h"

namespace ks::input {

// Shows what is pressed, for that long or, if it is not positive, for ever.
int run_pad_test(SdlPads& pads, const PadConfig& config, Clock& clock, Seconds time);

// Asks for each button and stick in turn and writes the answers to the device's section.
int run_pad_map(SdlPads& pads, PadConfig& config, Clock& clock, int player_number);

}  // namespace ks::input
