/*
 * Answers the guest's nn::time calls from the host: both clocks read std::time, so they always
 * agree, and calendar times follow the device zone's rule. Initialize and Finalize keep no state;
 * they only report success.
 */
#include "services/time/time_service.h"

#include <ctime>

#include "core/registry.h"
#include "os/ticks.h"
#include "services/time/zones.h"

namespace ks::time {
namespace {

using core::handler;
using core::ResultCode;

ResultCode get_current_time(const Ctx& c, PosixTime& now) {
    // The link register holds the guest's return address, which tells the log who asked.
    os::clock_caller_log("GetCurrentTime", c.x[core::link_register]);
    now = std::time(nullptr);
    return ResultCode::success;
}

ResultCode to_calendar_time(CalendarTime* calendar, CalendarAdditionalInfo* info,
                            const PosixTime& instant) {
    return tz_to_calendar(calendar, info, instant, device_zone().rule);
}

// IsInitialized is true from the start, whether or not the guest has called Initialize.
constexpr core::host_handler_entry nn_time_handlers[] = {
    {"nn::time::IsInitialized", core::returns<true>},
    {"nn::time::Initialize", core::returns<ResultCode::success>},
    {"nn::time::Finalize", core::returns<ResultCode::success>},
    {"nn::time::StandardUserSystemClock::GetCurrentTime", handler<get_current_time>},
    {"nn::time::StandardNetworkSystemClock::GetCurrentTime", handler<get_current_time>},
    {"nn::time::ToCalendarTime", handler<to_calendar_time>},
};

}  // namespace

void nn_time_install() { core::register_handlers(nn_time_handlers); }

}  // namespace ks::time
