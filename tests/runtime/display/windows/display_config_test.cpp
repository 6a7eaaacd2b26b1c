/*
 * Checks how a monitor's HDR state, white level, name and refresh rate are read, first from
 * made-up answers and then from the real system. Desktop supplies the three display-configuration
 * functions; read passes them to read_monitor_config, which has to go from a device name to a
 * source, on to that path's target and then to the target's details. The later tests ask about the
 * main monitor by passing a null window, compare the answers with older system calls, and time
 * real vertical blanks both directly and through RefreshMeter.
 */
#include "display/windows/display_config.h"

#include <gmock/gmock.h>

#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "base/windows/system_error.h"
#include "display/refresh_meter.h"
#include "display/window_system.h"
#include "tests/runtime/support/guest.h"

namespace ks::display {
namespace {

// A desktop of two monitors whose answers a test sets; what is not set fails as the system does
// for a request it does not know.
struct Desktop {
    struct Target {
        std::optional<UINT32> color_mode;         // of the second advanced-colour answer
        std::optional<UINT32> older_color_flags;  // of the first
        std::optional<ULONG> white_level;
        std::wstring name;
        // A target whose rate is left at 0/0 must be read as 0 Hz, not divided.
        DISPLAYCONFIG_RATIONAL refresh{0, 0};
    };

    std::vector<std::wstring> sources = {L"\\\\.\\DISPLAY1", L"\\\\.\\DISPLAY2"};
    // Keyed by target id, which query makes 100 + the index of the source.
    std::map<UINT32, Target> targets;
    bool query_fails = false;

    // The system's function types carry no context argument, so the static functions find their
    // desktop here. Only one desktop can answer at a time, and it must outlive the calls.
    static Desktop* current;

    static LONG WINAPI buffer_sizes(UINT32, UINT32* paths, UINT32* modes) {
        *paths = static_cast<UINT32>(current->sources.size());
        *modes = *paths * 2;
        return ERROR_SUCCESS;
    }

    static LONG WINAPI query(UINT32, UINT32* path_count, DISPLAYCONFIG_PATH_INFO* paths,
                             UINT32* mode_count, DISPLAYCONFIG_MODE_INFO*,
                             DISPLAYCONFIG_TOPOLOGY_ID*) {
        // The count check also keeps the loop below from writing past the caller's array.
        if (current->query_fails || *path_count < current->sources.size())
            return ERROR_INSUFFICIENT_BUFFER;
        // Source and target ids differ on purpose, 1 and 101 for the second monitor, so a reader
        // that asks with the wrong one gets no answer or another monitor's.
        for (UINT32 i = 0; i < current->sources.size(); ++i) {
            paths[i] = {};
            paths[i].sourceInfo.id = i;
            paths[i].targetInfo.id = 100 + i;
            // Indexing the map adds an empty target where a test set none, so device_info then
            // finds a target with no name and no colour answers.
            paths[i].targetInfo.refreshRate = current->targets[100 + i].refresh;
        }
        *path_count = static_cast<UINT32>(current->sources.size());
        *mode_count = 0;
        return ERROR_SUCCESS;
    }

    // Each request structure starts with this header, so its type tells which structure the
    // pointer may be cast to. The id is a source's for the source name and a target's for the
    // other requests.
    static LONG WINAPI device_info(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
        const UINT32 id = request->id;
        const Target* target = current->targets.contains(id) ? &current->targets.at(id) : nullptr;
        // Switched on as an int because get_advanced_color_info_2 is not one of the SDK's
        // enumerators.
        switch (static_cast<int>(request->type)) {
        case DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME: {
            auto* source = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
            wcsncpy(source->viewGdiDeviceName, current->sources.at(id).c_str(), CCHDEVICENAME);
            return ERROR_SUCCESS;
        }
        case DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME:
            if (!target)
                return ERROR_INVALID_PARAMETER;
            wcsncpy(reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(request)
                        ->monitorFriendlyDeviceName,
                    target->name.c_str(), 64);
            return ERROR_SUCCESS;
        case get_advanced_color_info_2:
            if (!target || !target->color_mode)
                return ERROR_NOT_SUPPORTED;
            reinterpret_cast<AdvancedColorInfo2*>(request)->active_color_mode = *target->color_mode;
            return ERROR_SUCCESS;
        case DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO:
            if (!target || !target->older_color_flags)
                return ERROR_NOT_SUPPORTED;
            // Written as the whole word of flags: bit 0 is supported, bit 1 enabled and bit 2 wide
            // colour enforced.
            reinterpret_cast<DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO*>(request)->value =
                *target->older_color_flags;
            return ERROR_SUCCESS;
        case DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL:
            if (!target || !target->white_level)
                return ERROR_NOT_SUPPORTED;
            // The level is in thousandths of 80 nits, so 2500 means 2500 * 80 / 1000 = 200 nits.
            reinterpret_cast<DISPLAYCONFIG_SDR_WHITE_LEVEL*>(request)->SDRWhiteLevel =
                *target->white_level;
            return ERROR_SUCCESS;
        }
        return ERROR_NOT_SUPPORTED;
    }

    // Sets current first, because the functions handed over read it as soon as they are called.
    std::optional<MonitorConfig> read(std::wstring_view device) {
        current = this;
        return read_monitor_config({buffer_sizes, query, device_info}, device);
    }
};

Desktop* Desktop::current = nullptr;

TEST(DisplayConfig, ReadsTheTargetOfThePathThatShowsTheMonitor) {
    struct Case {
        const char* what;
        Desktop::Target target;
        bool hdr_on;
        float white;
        const char* name;
        double hz;
    };
    // Colour mode 2 is HDR and 1 is wide colour only. In the second row the newer answer must win,
    // as the older flags 0x3 alone would say HDR. A level of 100000 is still taken and gives 8000
    // nits, while 100001 falls back to 80. A target without a name is shown as "?".
    const Case cases[] = {
        {"HDR active",
         {.color_mode = 2, .white_level = 2500, .name = L"Studio"},
         true,
         200,
         "Studio",
         0},
        {"wide colour only", {.color_mode = 1, .older_color_flags = 0x3}, false, 80, "?", 0},
        {"the older answer: enabled", {.older_color_flags = 0x3}, true, 80, "?", 0},
        {"the older answer: wide colour enforced", {.older_color_flags = 0x7}, false, 80, "?", 0},
        {"neither answer", {.white_level = 1000}, false, 80, "?", 0},
        {"white level too high", {.color_mode = 2, .white_level = 100001}, true, 80, "?", 0},
        {"white level at the top", {.color_mode = 2, .white_level = 100000}, true, 8000, "?", 0},
        {"59.94 Hz", {.refresh = {60000, 1001}}, false, 80, "?", 60000.0 / 1001},
    };
    for (const Case& row : cases) {
        Desktop desktop;
        // The first monitor has HDR, 400 nits and another name, so taking the first path instead
        // of the matching one would fail the rows.
        desktop.targets[100] = {.color_mode = 2, .white_level = 5000, .name = L"Other"};
        desktop.targets[101] = row.target;
        const std::optional<MonitorConfig> config = desktop.read(L"\\\\.\\DISPLAY2");
        ASSERT_TRUE(config) << row.what;
        EXPECT_EQ(config->hdr_on, row.hdr_on) << row.what;
        EXPECT_EQ(config->sdr_white_nits, row.white) << row.what;
        EXPECT_EQ(config->name, row.name) << row.what;
        EXPECT_DOUBLE_EQ(config->refresh_hz, row.hz) << row.what;
    }
}

// Three ways to have no answer: no source has the name, the query fails, or the query succeeds
// with an empty list of paths.
TEST(DisplayConfig, TellsNothingWithoutAPathOrAnAnswer) {
    Desktop desktop;
    EXPECT_EQ(desktop.read(L"\\\\.\\DISPLAY3"), std::nullopt);
    desktop.query_fails = true;
    EXPECT_EQ(desktop.read(L"\\\\.\\DISPLAY1"), std::nullopt);
    desktop.query_fails = false;
    desktop.sources.clear();
    EXPECT_EQ(desktop.read(L"\\\\.\\DISPLAY1"), std::nullopt);
}

// What the system itself answers for its main monitor, whose desktop here has no HDR.
TEST(DisplayConfig, TheSystemsOwnMonitorShowsSdr) {
    ASSERT_TRUE(user32_display_config());
    const std::optional<std::wstring> device = monitor_device_of(nullptr);
    ASSERT_TRUE(device);
    const std::optional<DisplayHdr> hdr = window_hdr(nullptr);
    ASSERT_TRUE(hdr);
    EXPECT_FALSE(hdr->on);
    EXPECT_EQ(hdr->sdr_white_nits, 80);
    EXPECT_FALSE(hdr->monitor.empty());
}

// Against the older call that names the mode's rate in whole hertz.
TEST(DisplayConfig, TheMainMonitorsRateIsItsModes) {
    // The system requires dmSize to be set before the call, as it tells which version of the
    // structure is passed.
    DEVMODEW mode{.dmSize = sizeof(DEVMODEW)};
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    const std::optional<double> hz = window_refresh_hz(nullptr);
    ASSERT_TRUE(hz);
    // A rate such as 59.94 Hz has no exact whole number in the older call, hence the tolerance of
    // one hertz.
    EXPECT_NEAR(*hz, mode.dmDisplayFrequency, 1);
}

// Where the system serves the wait, it keeps the monitor's pace; where it does not, the failure
// names the call that failed or is missing (the adapter's opening may fail first).
TEST(VerticalBlank, WaitsAtTheMonitorsPaceOrSaysWhatIsMissing) {
    const std::unique_ptr<WindowMonitors> monitors = window_monitors(nullptr);
    ASSERT_NE(monitors, nullptr);
    const std::optional<std::string> monitor = monitors->current();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(windows::wide(*monitor), monitor_device_of(nullptr));
    Result<std::unique_ptr<VerticalBlank>> blanks = monitors->open_vertical_blank(*monitor);
    // The test looks for the export itself to know which outcome to demand. Without it, opening
    // must already fail, so that no caller gets an object whose wait cannot work.
    if (!GetProcAddress(GetModuleHandleW(L"gdi32.dll"), "D3DKMTWaitForVerticalBlankEvent")) {
        ASSERT_FALSE(blanks);
        EXPECT_THAT(blanks.error(),
                    testing::AnyOf("gdi32 has no D3DKMTWaitForVerticalBlankEvent",
                                   testing::StartsWith("D3DKMTOpenAdapterFromHdc failed (0x")));
        return;
    }
    ASSERT_TRUE(blanks) << blanks.error();
    ASSERT_NE(*blanks, nullptr);
    // The first wait may end at once if a blank is just due, so ten waits are sure to span only
    // nine periods: at 360 Hz that is 9 / 360 = 0.025 s. Waits that return without waiting would
    // finish sooner.
    constexpr int count = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int blank = 0; blank < count; ++blank)
        ASSERT_TRUE((*blanks)->wait()) << blank;
    const std::chrono::duration<double> span = std::chrono::steady_clock::now() - start;
    EXPECT_GT(span.count(), (count - 1) / 360.0);  // no monitor is faster
}

// The system's clock, which tells when the meter first pauses: it has looked at the monitor then.
struct LookingTimer : SystemTimer {
    void sleep_until(TimePoint) override {
        // A promise can be set only once and a second set_value throws, while the meter may pause
        // many times.
        std::call_once(first, [this] { paused.set_value(); });
        // Ignores the time asked for and sleeps a millisecond, so the meter comes round again soon
        // without spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::once_flag first;
    std::promise<void> paused;
};

// The meter makes the real calls for the main monitor: it times its blanks, or says why it cannot.
TEST(VerticalBlank, TheMeterTimesTheMainMonitorOrNamesWhyItCannot) {
    std::unique_ptr<WindowMonitors> monitors = window_monitors(nullptr);
    const std::string monitor = monitors->current().value();
    // Tried here before monitors is moved into the meter: the outcome tells which of the two
    // endings the meter must reach.
    const Result<std::unique_ptr<VerticalBlank>> blanks = monitors->open_vertical_blank(monitor);
    LookingTimer timer;
    std::promise<double> rate;
    std::once_flag told;
    // The meter lives inside the lambda and is gone before the captured text is compared. The
    // timer, the promise and the flag are declared outside it because the meter uses them until it
    // is destroyed.
    const std::string console = test::console_of([&] {
        const RefreshMeter meter(
            std::move(monitors),
            [&](double hz) { std::call_once(told, [&] { rate.set_value(hz); }); }, timer);
        // Either branch blocks until the meter has got far enough: to its first rate, or to its
        // first pause after looking at the monitor. Leaving earlier could end the meter before it
        // had said anything.
        if (blanks)
            EXPECT_THAT(rate.get_future().get(), testing::AllOf(testing::Gt(20), testing::Le(360)));
        else
            timer.paused.get_future().wait();
    });
    if (!blanks)
        EXPECT_THAT(console, testing::HasSubstr(fmt::format(
                                 "display: no vertical-blank wait on {} ({}): the clock keeps the "
                                 "pace\n",
                                 monitor, blanks.error())));
}

TEST(Desktop, WindowsFollowEachMonitorsScale) {
    // Has to come before the question below, since the thread reports the awareness in force at
    // that moment.
    prepare_desktop();
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace ks::display
