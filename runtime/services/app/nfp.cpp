// The reader of figure tags: it can be started and stopped, and never finds a tag.
#include <atomic>

#include "services/app/handlers.h"

namespace ks::app {
namespace {

constexpr ResultCode wrong_state = core::result_code(115, 73);
constexpr ResultCode no_room_for_devices = core::result_code(115, 65);

enum class DeviceState { idle = 0, detecting = 1, unavailable = 5 };

// Shared by all handlers here and atomic, so they need no lock. It starts out as not initialized.
std::atomic<DeviceState> device_state = DeviceState::unavailable;

template <DeviceState state>
void enter() {
    // Sets the state whatever it was before, so initializing again during a detection goes back to
    // idle.
    device_state = state;
}

template <DeviceState from, DeviceState to>
ResultCode change() {
    DeviceState expected = from;
    // Check and change are one step, so of two threads that start a detection only one succeeds.
    // Starting before Initialize, or stopping while idle, leaves the state alone and gives
    // wrong_state.
    return device_state.compare_exchange_strong(expected, to) ? ResultCode::success : wrong_state;
}

bool is_initialized() { return device_state != DeviceState::unavailable; }

ResultCode list_devices(std::uint64_t* handles, int& count, int room) {
    // Cleared before the checks, so the game reads 0 devices after a refusal too.
    count = 0;
    if (!is_initialized())
        return wrong_state;
    if (room < 1)
        return no_room_for_devices;
    // One device is always listed, with handle 0, however much room there is.
    handles[count++] = 0;
    return ResultCode::success;
}

using enum DeviceState;

constexpr host_handler_entry handlers[] = {
    {"nn::nfp::Initialize", handler<enter<idle>>},
    {"nn::nfp::Finalize", handler<enter<unavailable>>},
    {"nn::nfp::GetState", handler<is_initialized>},
    {"nn::nfp::GetDeviceState", handler<[] { return device_state.load(); }>},
    {"nn::nfp::ListDevices", handler<list_devices>},
    {"nn::nfp::StartDetection", handler<change<idle, detecting>>},
    {"nn::nfp::StopDetection", handler<change<detecting, idle>>},
    {"nn::nfp::GetTagInfo", returns<wrong_state>},
    {"nn::nfp::GetModelInfo", returns<wrong_state>},
};

}  // namespace

core::HandlerTable nfp_handlers() { return handlers; }

}  // namespace ks::app
