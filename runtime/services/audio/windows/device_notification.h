// Word of the default playback device becoming another one, from the system's device enumerator.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/thread.h"
#include "services/audio/system_device.h"
#include "services/audio/windows/win32.h"

struct IMMNotificationClient;

namespace ks::audio {

// The system's MMDeviceEnumerator, as it registers the class.
constexpr GUID device_enumerator_class = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};

class DeviceNotification final : public DefaultDeviceNotice {
public:
    // Registers with an enumerator of `enumerator_class` on a thread of its own, which stays until
    // the notice is destroyed.
    explicit DeviceNotification(std::function<void()> on_change,
                                const GUID& enumerator_class = device_enumerator_class);
    ~DeviceNotification() override;

    // Waits for the thread to register: S_OK, or why it could not.
    HRESULT registration();

    // What the enumerator calls.
    IMMNotificationClient& client();

    int changes() const { return changes_; }

private:
    class Client;

    void run();
    void note_registration(HRESULT result);

    const std::function<void()> on_change_;
    const GUID enumerator_class_;
    std::unique_ptr<Client> client_;
    std::atomic<int> changes_ = 0;

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::optional<HRESULT> registration_;
    bool stopping_ = false;

    platform::Thread thread_;  // last, so that it ends first
};

}  // namespace ks::audio
