// The game's sound: nn::audio's outputs and devices, and nn::codec's Opus decoder.
#pragma once

#include <string>

#include "services/audio/settings.h"
#include "services/audio/system_device.h"

namespace ks::audio {

// Starts telling of each new default playback device through `on_change`.
using DeviceNoticeMaker =
    std::function<std::unique_ptr<DefaultDeviceNotice>(std::function<void()> on_change)>;

// Registers the handlers and starts the feeder thread. No device is touched until the game asks;
// the game's first request for word of new devices starts `notify`, whatever the device.
void audio_install(const Settings& settings,
                   DeviceNoticeMaker notify = notify_default_device_changes);

// For every exit. It also completes the recordings.
std::string audio_report();

}  // namespace ks::audio
