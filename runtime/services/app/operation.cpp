// Docked or handheld, the size of the picture the game draws, and the wishes about performance and
// recording that a PC ignores.
#include <cmath>

#include "core/registry.h"
#include "core/trace.h"
#include "memory/heap.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

enum class OperationMode { handheld = 0, docked = 1 };

// The boost mode goes with the dock and has the same number.
constexpr int boost_mode = 1;
constexpr int performance_configuration = 0x20003;

OperationMode choose_operation_mode(const Ctx& c) {
    const bool handheld = hooks().is_handheld();
    core::buffered_printf(
        "nn::oe::GetOperationMode: %s (graphics.ini console_mode), first asked from %llx\n",
        handheld ? "handheld" : "docked", c.x[core::link_register]);
    return handheld ? OperationMode::handheld : OperationMode::docked;
}

OperationMode operation_mode(const Ctx& c) {
    static const OperationMode mode = choose_operation_mode(c);
    return mode;
}

// Through the registry, so that it agrees with whatever handler tells the game its mode.
void performance_mode(Ctx* c) {
    static const core::GuestFunction mode =
        core::import_handler_lookup("_ZN2nn2oe16GetOperationModeEv");
    (mode ? mode : returns<boost_mode>.function)(c);
}

// 1280 x 720, and wider by as much as the screen is wider than 16:9 (as the heap is told), so
// that a game that asks draws its window texture for the whole window.
void default_display_resolution(int* width, int* height) {
    constexpr int native_width = 1280, native_height = 720;
    static const int wide = [] {
        const std::optional<double> ratio = memory::HeapSettings::from_environment().wide_ratio();
        return ratio ? int(std::lround(native_height * *ratio)) : native_width;
    }();
    if (width)
        *width = wide;
    if (height)
        *height = native_height;
}

constexpr host_handler_entry handlers[] = {
    {"nn::oe::Initialize", does_nothing},
    {"nn::oe::GetOperationMode", handler<operation_mode>},
    {"nn::oe::GetPerformanceMode", performance_mode},
    {"nn::oe::GetDefaultDisplayResolution", handler<default_display_resolution>},
    {"nn::oe::GetPerformanceConfiguration", returns<performance_configuration>},
    {"nn::oe::SetPerformanceConfiguration", does_nothing},
    {"nn::oe::SetPerformanceModeChangedNotificationEnabled", does_nothing},
    {"nn::oe::SetResumeNotificationEnabled", does_nothing},
    {"nn::oe::SetUserInactivityDetectionTimeExtended", does_nothing},
    {"nn::oe::EnableRecording", does_nothing},
    {"nn::oe::DisableRecording", does_nothing},
    {"nn::oe::MuteRecording", does_nothing},
    {"nn::oe::UnmuteRecording", does_nothing},
};

}  // namespace

core::HandlerTable operation_handlers() { return handlers; }

}  // namespace ks::app
