// The game's sound: nn::audio's outputs and devices, and nn::codec's Opus decoder.
#pragma once

#include <string>

#include "services/audio/settings.h"

namespace ks::audio {

// Registers the handlers and starts the feeder thread. No device is touched until the game asks.
void audio_install(const Settings& settings);

// For every exit. It also completes the recordings.
std::string audio_report();

}  // namespace ks::audio
