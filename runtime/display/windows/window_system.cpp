#include "display/window_system.h"

#include <SDL3/SDL.h>

#include "display/windows/display_config.h"

namespace ks::display {
namespace {

std::optional<MonitorConfig> config_of(SDL_Window* window, const DisplayConfigCalls& calls) {
    const std::optional<std::wstring> device = monitor_device_of(window_handle(window));
    return device ? read_monitor_config(calls, *device) : std::nullopt;
}

}  // namespace

// The OpenGL renderer chooses the window's pixel format and makes its context through WGL.
std::uint64_t opengl_window_flags() { return 0; }

void* native_window(SDL_Window* window) {
    return window ? SDL_GetPointerProperty(SDL_GetWindowProperties(window),
                                           SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr)
                  : nullptr;
}

HWND window_handle(SDL_Window* window) { return static_cast<HWND>(native_window(window)); }

std::optional<std::wstring> monitor_device_of(HWND window) {
    // The main monitor is the one that holds the desktop's origin.
    return monitor_device(window ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                                 : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

// Only the thread that made a window may destroy it on Windows: no other program can take it from
// under SDL, which hears of every end of its own windows.
void watch_window(SDL_Window*) {}

bool window_was_destroyed() { return false; }

// Every session of Windows that runs a program has a desktop.
bool system_has_desktop() { return true; }

// Left to themselves, Windows draws the windows of a program that does not say otherwise at 96
// dots an inch and stretches them. The newest form follows each monitor's scale as the window
// moves; systems before it know only the scale of the main monitor.
void prepare_desktop() {
    using PerMonitor = BOOL WINAPI(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (auto* set = reinterpret_cast<PerMonitor*>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
        set && set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return;
    SetProcessDPIAware();
}

// Without the entry points the system has no HDR to tell of.
std::optional<DisplayHdr> window_hdr(SDL_Window* window) {
    const std::optional<DisplayConfigCalls> calls = user32_display_config();
    if (!calls)
        return DisplayHdr();
    const std::optional<MonitorConfig> config = config_of(window, *calls);
    if (!config)
        return std::nullopt;
    return DisplayHdr{
        .on = config->hdr_on, .sdr_white_nits = config->sdr_white_nits, .monitor = config->name};
}

std::optional<double> window_refresh_hz(SDL_Window* window) {
    const std::optional<DisplayConfigCalls> calls = user32_display_config();
    const std::optional<MonitorConfig> config = calls ? config_of(window, *calls) : std::nullopt;
    if (!config || config->refresh_hz <= 0)
        return std::nullopt;
    return config->refresh_hz;
}

}  // namespace ks::display
