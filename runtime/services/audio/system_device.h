// The system's own sound: the device that an output opens, and word of the default playback
// device becoming another one.
#pragma once

#include <functional>
#include <memory>

#include "services/audio/device.h"
#include "services/audio/settings.h"

namespace ks::audio {

// Lists the machine's devices the first time it opens one.
DeviceOpener system_device_opener(const Settings& settings);

// Calls `on_change` on a thread of its own each time the default playback device changes, until
// it is destroyed.
class DefaultDeviceNotice {
public:
    virtual ~DefaultDeviceNotice() = default;
};

std::unique_ptr<DefaultDeviceNotice> notify_default_device_changes(std::function<void()> on_change);

}  // namespace ks::audio
