// What the window system tells of the game's window that SDL does not pass on, and whether there
// is a desktop to open one on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

struct SDL_Window;

namespace ks::display {

// Before the first window: windows are drawn at each monitor's own scale, in its own pixels.
void prepare_desktop();

// SDL's flags for a window that OpenGL draws to. Where the renderer makes its context through the
// system itself, SDL is asked for none: it would set the window's pixel format, which the system
// lets a window take only once.
std::uint64_t opengl_window_flags();

// The system's own handle of the window, which a renderer that talks to the system itself draws
// through: the HWND on Windows. Null where the renderers go through SDL alone.
void* native_window(SDL_Window* window);

// Starts watching for the window's end by another program's hand, for the window just made.
void watch_window(SDL_Window* window);

// Whether the watched window was destroyed under SDL's feet, after which nothing may be asked of
// it. Safe from any thread.
bool window_was_destroyed();

// Whether the system, rather than SDL's own drivers, offers a desktop.
bool system_has_desktop();

// Whether the desktop shows the window's monitor in HDR, and how bright it shows SDR white.
struct DisplayHdr {
    bool on = false;
    float sdr_white_nits = 80;
    std::string monitor;  // the monitor's name, where the system gives one
};

// None while the desktop cannot tell, so that the last known state stays. Any thread.
std::optional<DisplayHdr> window_hdr(SDL_Window* window);

// The refresh rate of the window's monitor as the system keeps it, exactly (59.94 rather than
// 59 or 60); none where only SDL's figure is known.
std::optional<double> window_refresh_hz(SDL_Window* window);

// The vertical blanks of a monitor, one after another.
class VerticalBlank {
public:
    virtual ~VerticalBlank() = default;

    // Until the next one begins; false when the system no longer serves the wait.
    virtual bool wait() = 0;
};

// The monitors that a window may be shown on, each with the vertical blanks of its own adapter.
// Any thread.
class WindowMonitors {
public:
    virtual ~WindowMonitors() = default;

    // The one that shows the window now, by the system's name for it; none while it cannot tell.
    virtual std::optional<std::string> current() = 0;

    virtual Result<std::unique_ptr<VerticalBlank>> open_vertical_blank(
        const std::string& monitor) = 0;
};

// Of the window, or of the main monitor without one; null where the system has no vertical-blank
// wait.
std::unique_ptr<WindowMonitors> window_monitors(SDL_Window* window);

}  // namespace ks::display
