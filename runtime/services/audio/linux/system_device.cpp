/*
 * Binds the audio service to SDL: devices come from sdl_device_opener, and a DeviceWatch tells of
 * changes.
 */
#include "services/audio/system_device.h"

#include "services/audio/sdl_device.h"

namespace ks::audio {
namespace {

// Owns the watch, so the watch ends when the notice is dropped.
struct SdlNotice final : DefaultDeviceNotice {
    explicit SdlNotice(std::function<void()> on_change) : watch(std::move(on_change)) {}
    DeviceWatch watch;
};

}  // namespace

DeviceOpener system_device_opener(const Settings& settings) { return sdl_device_opener(settings); }

std::unique_ptr<DefaultDeviceNotice> notify_default_device_changes(
    std::function<void()> on_change) {
    return std::make_unique<SdlNotice>(std::move(on_change));
}

}  // namespace ks::audio
