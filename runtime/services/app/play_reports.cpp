// nn::prepo: reports on how the game is played, which go nowhere.
#include "services/app/handlers.h"

namespace ks::app {
namespace {

// The game owns this object and the host only fills it in place.
struct PlayReport {
    char event_id[32];
    std::uint64_t buffer, buffer_size, position;
};

// Leaves an empty event name and no buffer. One terminator is enough for a C string, so the other
// 31 bytes keep whatever the memory held.
void construct(PlayReport& report) {
    report.event_id[0] = '\0';
    report.buffer = report.buffer_size = report.position = 0;
}

// Calls that return a result report success, so the game carries on as if its report had been
// saved.
constexpr host_handler_entry handlers[] = {
    {"nn::prepo::Initialize", returns<ResultCode::success>},
    {"nn::prepo::PlayReport::PlayReport", handler<construct>},
    {"nn::prepo::PlayReport::SetEventId", returns<ResultCode::success>},
    {"nn::prepo::PlayReport::SetBuffer", does_nothing},
    {"nn::prepo::PlayReport::Add", returns<ResultCode::success>},
    {"nn::prepo::PlayReport::Save", returns<ResultCode::success>},
};

}  // namespace

core::HandlerTable play_report_handlers() { return handlers; }

}  // namespace ks::app
