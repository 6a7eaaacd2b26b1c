/*
 * Asks Windows' display configuration about the monitor behind a GDI device name: HDR, SDR white,
 * name and refresh rate. `user32_display_config` finds the three calls, `monitor_device` gives a
 * monitor's device name, and `read_monitor_config` takes both and searches the active paths for
 * that device. A question that Windows does not answer leaves its field of MonitorConfig at the
 * initial value, so a result may be partly filled.
 */
#include "display/windows/display_config.h"

#include <algorithm>
#include <vector>

#include "base/windows/system_error.h"

namespace ks::display {
namespace {

// Of the first answer to advanced colour: on, and not held to a wide gamut alone.
constexpr UINT32 advanced_color_enabled = 0x2, wide_color_enforced = 0x4;

// The white level comes in thousandths of 80 nits; outside these it is taken for nonsense.
constexpr ULONG lowest_white_level = 1000, highest_white_level = 100000;

// Request must be the structure that `type` calls for and begin with its header: Windows goes by
// the type and size written there.
template <class Request>
bool ask(const DisplayConfigCalls& calls, Request& request, DISPLAYCONFIG_DEVICE_INFO_TYPE type,
         LUID adapter, UINT32 id) {
    request.header = {.type = type, .size = sizeof request, .adapterId = adapter, .id = id};
    return calls.device_info(&request.header) == ERROR_SUCCESS;
}

void read_target(const DisplayConfigCalls& calls, const DISPLAYCONFIG_PATH_TARGET_INFO& target,
                 MonitorConfig& config) {
    // The older question is put only where the newer one fails. Its value must have 0x2 without
    // 0x4: 0x3 counts as HDR, 0x7 does not.
    if (AdvancedColorInfo2 info{};
        ask(calls, info, get_advanced_color_info_2, target.adapterId, target.id)) {
        config.hdr_on = info.active_color_mode == advanced_color_mode_hdr;
    } else if (DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO older{};
               ask(calls, older, DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO,
                   target.adapterId, target.id)) {
        config.hdr_on =
            (older.value & advanced_color_enabled) != 0 && (older.value & wide_color_enforced) == 0;
    }
    if (DISPLAYCONFIG_SDR_WHITE_LEVEL white{};
        ask(calls, white, DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL, target.adapterId,
            target.id) &&
        white.SDRWhiteLevel >= lowest_white_level && white.SDRWhiteLevel <= highest_white_level) {
        // 2500 gives 200 nits. The upper bound also keeps the product, at most 8000000, within 32
        // bits.
        config.sdr_white_nits = white.SDRWhiteLevel * 80 / 1000.0f;
    }
    if (DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
        ask(calls, name, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, target.adapterId, target.id) &&
        name.monitorFriendlyDeviceName[0] != 0) {
        constexpr std::size_t longest_name = 63;
        const std::wstring_view friendly(name.monitorFriendlyDeviceName);
        config.name = windows::utf8(friendly.substr(0, longest_name));
    }
    // 60000 / 1001 gives 59.94; a zero in either part leaves the field alone and avoids a division
    // by zero.
    if (target.refreshRate.Denominator != 0 && target.refreshRate.Numerator != 0)
        config.refresh_hz =
            static_cast<double>(target.refreshRate.Numerator) / target.refreshRate.Denominator;
}

}  // namespace

// The calls are looked up at run time, so where one is absent the caller gets none. The module
// handle neither loads the library nor adds a reference to it.
std::optional<DisplayConfigCalls> user32_display_config() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return std::nullopt;
    const auto entry = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(user32, name));
    };
    const DisplayConfigCalls calls{
        .buffer_sizes =
            reinterpret_cast<decltype(calls.buffer_sizes)>(entry("GetDisplayConfigBufferSizes")),
        .query = reinterpret_cast<decltype(calls.query)>(entry("QueryDisplayConfig")),
        .device_info =
            reinterpret_cast<decltype(calls.device_info)>(entry("DisplayConfigGetDeviceInfo")),
    };
    if (!calls.buffer_sizes || !calls.query || !calls.device_info)
        return std::nullopt;
    return calls;
}

std::optional<MonitorConfig> read_monitor_config(const DisplayConfigCalls& calls,
                                                 std::wstring_view device) {
    UINT32 path_count = 0, mode_count = 0;
    if (calls.buffer_sizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS ||
        path_count == 0)
        return std::nullopt;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
    // One spare, so that the buffer is not null even with no modes; the count is raised to match,
    // as it tells the query the capacity.
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count + 1);
    mode_count += 1;
    if (calls.query(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(),
                    nullptr) != ERROR_SUCCESS ||
        path_count == 0)
        return std::nullopt;
    // The query writes back how many paths it filled, which may be fewer than were sized for.
    paths.resize(std::min<std::size_t>(path_count, paths.size()));

    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
        if (!ask(calls, source, DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME,
                 path.sourceInfo.adapterId, path.sourceInfo.id) ||
            device != source.viewGdiDeviceName)
            continue;
        // The first path from this source decides, so with mirrored monitors the others are not
        // read.
        MonitorConfig config;
        read_target(calls, path.targetInfo, config);
        return config;
    }
    return std::nullopt;
}

std::optional<std::wstring> monitor_device(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // Must be set before the call: by this size Windows knows that the longer structure, with the
    // device name, is meant.
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    return std::wstring(info.szDevice);
}

}  // namespace ks::display
