#include "gfx/gl/driver/window_system.h"

#include "gfx/gl/driver/windows/window_context.h"
#include "platform/windows/win32.h"

namespace ks::gfx::gl {
namespace {

constexpr int worker_window_size = 8;

Failure refused(std::string_view step, DWORD error = GetLastError()) {
    return fail("{} failed: {}", step, windows::error_text(error).error());
}

}  // namespace

// Nothing is made ahead: a window belongs to the thread that creates it, and must be destroyed
// there.
struct WorkerContext::Prepared {};

// Made on the worker's thread and ended there, the window last.
struct WorkerContext::Current::Made {
    struct Window {
        HWND handle = nullptr;
        ~Window() {
            if (handle)
                DestroyWindow(handle);
        }
    } window;
    WindowContext wgl;

    Result<> make() {
        // A pop-up of the system's own class: never shown, and its messages need no pump.
        window.handle = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, worker_window_size,
                                        worker_window_size, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
        if (!window.handle)
            return refused("CreateWindowExW");
        if (const auto current = wgl.make_current(window.handle); !current)
            return refused(current.error().step, current.error().error);
        return {};
    }
};

Result<WorkerContext> WorkerContext::prepare(display::Window&) {
    return WorkerContext(std::make_unique<Prepared>());
}

WorkerContext::WorkerContext(std::unique_ptr<Prepared> prepared) : prepared_(std::move(prepared)) {}
WorkerContext::WorkerContext(WorkerContext&&) noexcept = default;
WorkerContext::~WorkerContext() = default;

Result<WorkerContext::Current> WorkerContext::make_current() {
    auto made = std::make_unique<Current::Made>();
    KS_TRY(made->make());
    return Current(std::move(made));
}

WorkerContext::Current::Current(std::unique_ptr<Made> made) : made_(std::move(made)) {}
WorkerContext::Current::Current(Current&&) noexcept = default;
WorkerContext::Current::~Current() = default;

// An extension of WGL: its address comes from the context current on this thread.
Result<> set_swap_interval(int interval) {
    using SwapInterval = BOOL WINAPI(int);
    const auto set = reinterpret_cast<SwapInterval*>(
        reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    if (!set)
        return fail("the driver has no wglSwapIntervalEXT");
    if (!set(interval))
        return refused("wglSwapIntervalEXT");
    return {};
}

}  // namespace ks::gfx::gl
