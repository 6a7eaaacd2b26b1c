#include "gfx/gl/driver/window_system.h"

#include "gfx/gl/driver/windows/pixel_format.h"
#include "platform/windows/win32.h"

namespace ks::gfx::gl {
namespace {

constexpr int worker_window_size = 8;

Failure refused(std::string_view step) {
    return fail("{} failed: {}", step, windows::last_error().error());
}

}  // namespace

// Nothing is made ahead: a window belongs to the thread that creates it, and must be destroyed
// there.
struct WorkerContext::Prepared {};

// Made and destroyed on the worker's thread, in this order.
struct WorkerContext::Current::Made {
    HWND window = nullptr;
    HDC device = nullptr;
    HGLRC context = nullptr;

    Made() = default;
    Made(const Made&) = delete;
    ~Made() {
        if (context) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
        }
        if (device)
            ReleaseDC(window, device);
        if (window)
            DestroyWindow(window);
    }

    Result<> make() {
        // A pop-up of the system's own class: never shown, and its messages need no pump.
        window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, worker_window_size,
                                 worker_window_size, nullptr, nullptr, GetModuleHandleW(nullptr),
                                 nullptr);
        if (!window)
            return refused("CreateWindowExW");
        device = GetDC(window);
        if (!device)
            return refused("GetDC");
        const int format = ChoosePixelFormat(device, &window_pixels);
        if (format == 0)
            return refused("ChoosePixelFormat");
        if (!SetPixelFormat(device, format, &window_pixels))
            return refused("SetPixelFormat");
        context = wglCreateContext(device);
        if (!context)
            return refused("wglCreateContext");
        if (!wglMakeCurrent(device, context))
            return refused("wglMakeCurrent");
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
