// Sound through SDL: streams on the default playback device, and word of devices coming and going.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "services/audio/device.h"
#include "services/audio/settings.h"

union SDL_Event;

namespace ks::audio {

// Lists the machine's devices the first time it opens one.
DeviceOpener sdl_device_opener(const Settings& settings);

// Calls `on_change`, on the thread that pumps SDL's events, when a playback device appears, goes
// or changes its format. SDL itself moves the open streams to the new default device.
class DeviceWatch {
public:
    explicit DeviceWatch(std::function<void()> on_change);
    DeviceWatch(const DeviceWatch&) = delete;
    ~DeviceWatch();

private:
    static bool on_event(void* watch, SDL_Event* event);
    bool is_change(const SDL_Event& event) const;

    std::function<void()> on_change_;
    std::set<std::uint32_t> present_at_start_;  // SDL announces these as new, too
};

}  // namespace ks::audio
