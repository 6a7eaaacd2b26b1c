// Sound through SDL: streams on the default playback device, and word of it changing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "services/audio/device.h"
#include "services/audio/settings.h"

namespace ks::audio {

// Lists the machine's devices the first time it opens one.
DeviceOpener sdl_device_opener(const Settings& settings);

// One stream, paused; or why there is none.
Result<std::unique_ptr<Device>> open_sdl_device(const Settings& settings, std::uint32_t sample_rate,
                                                std::function<void()> on_done);

// Which device plays what is sent to the default one: a name, or nothing while that cannot be told.
using DefaultDeviceProbe = std::function<std::optional<std::string>()>;

// Asks SDL, through a device of its own that SDL moves along with the default.
DefaultDeviceProbe sdl_default_device_probe();

// Calls `on_change` when the default playback device becomes another one, on a thread of its own
// that looks every `interval`. It needs no SDL events: SDL moves its default devices by itself.
class DeviceWatch {
public:
    static constexpr std::chrono::milliseconds usual_interval{250};

    explicit DeviceWatch(std::function<void()> on_change,
                         DefaultDeviceProbe probe = sdl_default_device_probe(),
                         std::chrono::milliseconds interval = usual_interval);
    DeviceWatch(const DeviceWatch&) = delete;
    ~DeviceWatch();

    // What the thread does each time; a probe that cannot tell changes nothing.
    void check();

private:
    void watch(std::stop_token stop);

    const std::function<void()> on_change_;
    const DefaultDeviceProbe probe_;
    const std::chrono::milliseconds interval_;

    std::mutex mutex_;
    std::condition_variable_any woken_;
    std::optional<std::string> last_;
    std::jthread thread_;  // last, so that it ends first
};

}  // namespace ks::audio
