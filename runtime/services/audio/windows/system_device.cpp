/*
 * Picks the sound output on Windows at each opening: waveOut unless the settings ask for SDL, then
 * SDL, then none. Each failure is logged, and a null device tells the caller to go on without
 * sound.
 */
#include "services/audio/system_device.h"

#include <mutex>

#include "core/trace.h"
#include "services/audio/sdl_device.h"
#include "services/audio/windows/device_notification.h"
#include "services/audio/windows/wave_out.h"

namespace ks::audio {

// waveOut first, as every Windows has it; SDL's stream where it cannot open or is not wanted.
DeviceOpener system_device_opener(const Settings& settings) {
    return [=](std::uint32_t rate, std::function<void()> on_done) -> std::unique_ptr<Device> {
        static std::once_flag listed;
        std::call_once(listed, list_wave_devices);
        // Stays empty when waveOut was not tried, which chooses between the two closing messages
        // below.
        std::optional<MMRESULT> failure;
        if (!settings.sdl) {
            // Passes a copy of on_done, as the SDL attempt below may still need it.
            auto device = WaveOut::open(rate, on_done);
            if (device) {
                (*device)->set_volume(settings.volume);
                // Only for waveOut: the SDL path sets and reports the volume while it opens its
                // stream.
                report_host_volume(settings.volume);
                return *std::move(device);
            }
            failure = device.error();
            core::buffered_printf("nn::audio: waveOutOpen failed (%u): trying SDL audio\n",
                                  *failure);
        }
        Result<std::unique_ptr<Device>> device = open_sdl_device(settings, rate, on_done);
        if (device)
            return *std::move(device);
        core::buffered_printf("nn::audio: %s\n", device.error());
        if (failure)
            core::buffered_printf(
                "nn::audio: waveOutOpen failed (%u): no sound, buffers are released by the "
                "clock\n",
                *failure);
        else
            core::buffered_printf("nn::audio: no sound, buffers are released by the clock\n");
        return nullptr;
    };
}

std::unique_ptr<DefaultDeviceNotice> notify_default_device_changes(
    std::function<void()> on_change) {
    // Returns without waiting for the registration. If that fails, the notice still exists, logs
    // why and never calls on_change.
    return std::make_unique<DeviceNotification>(std::move(on_change));
}

}  // namespace ks::audio
