#include "base/windows/system_error.h"
#include "display/window_system.h"
#include "display/windows/display_config.h"

namespace ks::display {
namespace {

// The kernel's display interface as gdi32 offers it; no header of the toolchain declares it.
using KernelHandle = UINT;
using NtStatus = LONG;

struct OpenAdapterFromHdc {
    HDC device_context;
    KernelHandle adapter;
    LUID adapter_luid;
    UINT source;
};

struct WaitForVerticalBlank {
    KernelHandle adapter;
    KernelHandle device;  // none: the adapter's own
    UINT source;
};

struct CloseAdapter {
    KernelHandle adapter;
};

using OpenAdapter = NtStatus APIENTRY(OpenAdapterFromHdc*);
using WaitForBlank = NtStatus APIENTRY(const WaitForVerticalBlank*);
using Close = NtStatus APIENTRY(const CloseAdapter*);

template <class Function>
Function* gdi32_entry(const char* name) {
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"gdi32.dll"), name)));
}

Failure kernel_failure(const char* call, NtStatus status) {
    return fail("{} failed (0x{:08x})", call, static_cast<unsigned long>(status));
}

class KernelVerticalBlank final : public VerticalBlank {
public:
    KernelVerticalBlank(WaitForBlank* wait, Close* close, KernelHandle adapter, UINT source)
        : wait_(wait), close_(close), adapter_(adapter), source_(source) {}
    ~KernelVerticalBlank() override {
        const CloseAdapter request{adapter_};
        close_(&request);
    }

    bool wait() override {
        const WaitForVerticalBlank request{.adapter = adapter_, .source = source_};
        return wait_(&request) == 0;
    }

private:
    WaitForBlank* const wait_;
    Close* const close_;
    const KernelHandle adapter_;
    const UINT source_;
};

// A monitor's blanks come from the adapter that drives it, which a window that moves to another
// monitor may not share: each monitor's is opened by the monitor's own name.
class SystemMonitors final : public WindowMonitors {
public:
    explicit SystemMonitors(HWND window) : window_(window) {}

    std::optional<std::string> current() override {
        const std::optional<std::wstring> device = monitor_device_of(window_);
        return device ? std::optional(windows::utf8(*device)) : std::nullopt;
    }

    Result<std::unique_ptr<VerticalBlank>> open_vertical_blank(
        const std::string& monitor) override {
        auto* open = gdi32_entry<OpenAdapter>("D3DKMTOpenAdapterFromHdc");
        auto* close = gdi32_entry<Close>("D3DKMTCloseAdapter");
        if (!open || !close)
            return fail("gdi32 has no D3DKMTOpenAdapterFromHdc");
        const HDC context = CreateDCW(nullptr, windows::wide(monitor).c_str(), nullptr, nullptr);
        if (!context)
            return fail("no device context for the monitor");
        OpenAdapterFromHdc request{.device_context = context};
        const NtStatus status = open(&request);
        DeleteDC(context);
        if (status != 0)
            return kernel_failure("D3DKMTOpenAdapterFromHdc", status);

        auto* wait = gdi32_entry<WaitForBlank>("D3DKMTWaitForVerticalBlankEvent");
        if (!wait) {
            const CloseAdapter adapter{request.adapter};
            close(&adapter);
            return fail("gdi32 has no D3DKMTWaitForVerticalBlankEvent");
        }
        auto blanks =
            std::make_unique<KernelVerticalBlank>(wait, close, request.adapter, request.source);
        // A wait that the system does not serve fails at once: better known now than at each
        // frame.
        const WaitForVerticalBlank first{.adapter = request.adapter, .source = request.source};
        if (const NtStatus waited = wait(&first); waited != 0)
            return kernel_failure("D3DKMTWaitForVerticalBlankEvent", waited);
        return blanks;
    }

private:
    const HWND window_;
};

}  // namespace

// The window's handle is taken once: it stays while the window does.
std::unique_ptr<WindowMonitors> window_monitors(SDL_Window* window) {
    return std::make_unique<SystemMonitors>(window_handle(window));
}

}  // namespace ks::display
