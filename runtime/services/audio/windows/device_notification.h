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

class DeviceNotification final : public DefaultDeviceNotice {
public:
    // Registers on a thread of its own, which stays until the notice is destroyed.
    explicit DeviceNotification(std::function<void()> on_change);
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
    std::unique_ptr<Client> client_;
    std::atomic<int> changes_ = 0;

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::optional<HRESULT> registration_;
    bool stopping_ = false;

    platform::Thread thread_;  // last, so that it ends first
};

}  // namespace ks::audio
