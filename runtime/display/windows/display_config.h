// What the system's display configuration tells of a monitor: HDR, the brightness of SDR white,
// its name and its exact refresh rate. The three entry points are looked up by name in user32,
// as older systems lack some of them.
#pragma once

#include <optional>
#include <string>

#include "platform/windows/win32.h"

struct SDL_Window;

namespace ks::display {

struct DisplayConfigCalls {
    LONG(WINAPI* buffer_sizes)(UINT32 flags, UINT32* paths, UINT32* modes);
    LONG(WINAPI* query)(UINT32 flags, UINT32* path_count, DISPLAYCONFIG_PATH_INFO* paths,
                        UINT32* mode_count, DISPLAYCONFIG_MODE_INFO* modes,
                        DISPLAYCONFIG_TOPOLOGY_ID* topology);
    LONG(WINAPI* device_info)(DISPLAYCONFIG_DEVICE_INFO_HEADER* request);
};

// Looked up by name at each call, which costs little beside what the calls do.
std::optional<DisplayConfigCalls> user32_display_config();

struct MonitorConfig {
    bool hdr_on = false;
    float sdr_white_nits = 80;
    std::string name = "?";
    double refresh_hz = 0;  // 0: not known
};

// Of the active path whose source is the GDI device `device`, as GetMonitorInfoW names it; none
// when the configuration cannot be read or no active path shows that device.
std::optional<MonitorConfig> read_monitor_config(const DisplayConfigCalls& calls,
                                                 std::wstring_view device);

// The GDI device name of a monitor.
std::optional<std::wstring> monitor_device(HMONITOR monitor);

// The system's window under SDL's; null without one.
HWND window_handle(SDL_Window* window);

// Of the monitor nearest to the window, or the main one without a window.
std::optional<std::wstring> monitor_device_of(HWND window);

// Newer than the headers this is built with: the request, and its answer.
constexpr auto get_advanced_color_info_2 = static_cast<DISPLAYCONFIG_DEVICE_INFO_TYPE>(15);
constexpr UINT32 advanced_color_mode_hdr = 2;

struct AdvancedColorInfo2 {
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    UINT32 flags;
    DISPLAYCONFIG_COLOR_ENCODING color_encoding;
    UINT32 bits_per_color_channel;
    UINT32 active_color_mode;
};

}  // namespace ks::display
