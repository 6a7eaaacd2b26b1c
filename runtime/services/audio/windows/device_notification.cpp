/*
 * Registers a client with the Windows device enumerator and passes on changes of the default
 * playback device. The notice's own thread sets up COM, registers, sleeps until the destructor
 * sets stopping_, and then undoes it all in reverse order. The system calls the client on a thread
 * of its choosing, and the client counts the change and runs on_change_. The outcome of
 * registering is stored once, and registration waits for it.
 */
#include "services/audio/windows/device_notification.h"

#include <mmdeviceapi.h>

#include "core/trace.h"

namespace ks::audio {
namespace {

// The interfaces' own identifiers, as the system registers them.
constexpr GUID device_enumerator_interface = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr GUID notification_client_interface = {
    0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};

// Gives back the one reference that CoCreateInstance handed out; unique_ptr does not call this for
// null.
template <class Interface>
struct Released {
    void operator()(Interface* object) const { object->Release(); }
};

}  // namespace

// Lives as long as its notice, which unregisters it first: its count of references means nothing.
class DeviceNotification::Client final : public IMMNotificationClient {
public:
    explicit Client(DeviceNotification& notice) : notice_(notice) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        // The client answers to its own interface and to the IUnknown beneath it. COM wants the
        // pointer nulled on refusal.
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, notification_client_interface)) {
            *object = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }

    // The wave mapper plays to the console role's device, and follows it by itself: the game is
    // only told.
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // Windows reports each role separately, so one switch of speakers can bring several calls.
        // Letting through only playback for the console role counts it once.
        if (flow != eRender || role != eConsole)
            return S_OK;
        ++notice_.changes_;
        core::console_write(
            "nn::audio: the Windows default output device changed: device notification "
            "signalled\n");
        // Runs on the system's calling thread, not on the notice's own. It must not block or
        // destroy the notice, which would unregister the client from within its own callback.
        notice_.on_change_();
        return S_OK;
    }

private:
    DeviceNotification& notice_;
};

DeviceNotification::DeviceNotification(std::function<void()> on_change,
                                       const GUID& enumerator_class)
    : on_change_(std::move(on_change)),
      enumerator_class_(enumerator_class),
      client_(std::make_unique<Client>(*this)) {
    Result<platform::Thread> started =
        platform::Thread::start({.name = "audio device notification"}, [this] { run(); });
    // Without a thread nobody else would store a result, and registration would wait for ever; so
    // the failure is noted here.
    if (started)
        thread_ = std::move(*started);
    else
        note_registration(E_FAIL);
}

DeviceNotification::~DeviceNotification() {
    {
        // Set under the lock, so that the thread cannot miss it between testing stopping_ and
        // going to sleep.
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The id is zero when the thread never started, and then there is nothing to join.
    if (thread_.id() != 0)
        thread_.join();
}

HRESULT DeviceNotification::registration() {
    std::unique_lock lock(mutex_);
    // The result is never taken back, so later calls return at once.
    changed_.wait(lock, [this] { return registration_.has_value(); });
    return *registration_;
}

IMMNotificationClient& DeviceNotification::client() { return *client_; }

void DeviceNotification::note_registration(HRESULT result) {
    if (FAILED(result)) {
        core::buffered_printf(
            "nn::audio: the Windows device notification is not available (0x%08lx): output "
            "device changes are not reported\n",
            static_cast<unsigned long>(result));
    }
    {
        const std::scoped_lock lock(mutex_);
        registration_ = result;
    }
    changed_.notify_all();
}

void DeviceNotification::run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* made = nullptr;
    // The first failure is carried along: if COM does not start, nothing is created, `made` stays
    // null and the registration is skipped.
    HRESULT result = FAILED(com) ? com
                                 : CoCreateInstance(enumerator_class_, nullptr, CLSCTX_ALL,
                                                    device_enumerator_interface,
                                                    reinterpret_cast<void**>(&made));
    std::unique_ptr<IMMDeviceEnumerator, Released<IMMDeviceEnumerator>> enumerator(made);
    if (SUCCEEDED(result))
        result = enumerator->RegisterEndpointNotificationCallback(client_.get());
    note_registration(result);
    {
        // COM and the enumerator have to stay alive for as long as the client is registered, so
        // the thread holds them here.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_; });
    }
    // Must come before client_ is destroyed: the enumerator's references to it are not counted and
    // would not keep it alive.
    if (SUCCEEDED(result))
        enumerator->UnregisterEndpointNotificationCallback(client_.get());
    // The enumerator goes before the library that serves it.
    enumerator.reset();
    // S_FALSE also passes this test, and it too needs its matching CoUninitialize.
    if (SUCCEEDED(com))
        CoUninitialize();
}

}  // namespace ks::audio
