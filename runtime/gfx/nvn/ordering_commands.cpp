// The commands that order and observe work: calls, barriers, syncs, events, counters and the
// groups that a debugger shows.
#include <cstring>

#include "gfx/nvn/command_buffer.h"
#include "gfx/nvn/event.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using namespace gfx;
using std::uint32_t;

void call_commands(Ctx& c, CommandBufferObject& object, std::int32_t count,
                   const CommandHandle* handles) {
    // A list that is null, empty or negative in count records nothing, and one whose handles take
    // more than max_payload_size bytes is dropped whole, not cut short.
    if (handles && count > 0 && count * sizeof *handles <= max_payload_size)
        nvn_cmd_append(c, object, cmd::CallCommands{{handles, std::size_t(count)}});
}

void fence_sync(Ctx& c, CommandBufferObject& object, const SyncObject* sync_object,
                uint32_t /*condition*/, uint32_t flags) {
    nvn_sync* sync = record_of(sync_object);
    // Counts when the command is recorded, not when it runs. With no sync, the command is still
    // recorded and carries a null.
    if (sync)
        ++sync->fences_requested;
    nvn_cmd_append(c, object, cmd::FenceSync{sync, flags});
}

void wait_sync(Ctx& c, CommandBufferObject& object, const SyncObject* sync) {
    // A null or finalized sync gives a null record, and the command is recorded all the same.
    nvn_cmd_append(c, object, cmd::WaitSync{record_of(sync)});
}

void signal(Ctx& c, CommandBufferObject& object, const Event* event, uint32_t mode,
            uint32_t /*location*/, uint32_t /*flags*/, uint32_t value) {
    // The event is read now, so the command carries the value it held at recording; later changes
    // to the game's object do not reach it. A null event is read as zeros.
    nvn_cmd_append(c, object, cmd::SignalEvent{copy_of(event).value, mode, value});
}

void wait_event(Ctx& c, CommandBufferObject& object, const Event* event, uint32_t mode,
                uint32_t value) {
    // The mode is reduced to zero or not zero, so 1 and 2 record the same wait, whereas signal
    // passes its mode on unchanged.
    nvn_cmd_append(c, object, cmd::WaitEvent{copy_of(event).value, mode != 0, value});
}

using Action = cmd::DebugGroup::Action;

template <Action action>
void debug_group(Ctx& c, CommandBufferObject& object, uint32_t domain, const char* text) {
    constexpr std::size_t max_length = 255;
    // strnlen never reads past 255 bytes, so a text without a terminator is harmless up to there
    // and one of 300 characters keeps its first 255. A null text becomes an empty one.
    const auto kept = text ? std::string_view(text, strnlen(text, max_length)) : "";
    nvn_cmd_append(c, object, cmd::DebugGroup{action, domain, kept}, kept.size() + 1);
}

void pop_debug_group(Ctx& c, CommandBufferObject& object) {
    // Both pop entry points end here. A domain that the game passes is not read, and 0 is recorded
    // in its place.
    debug_group<Action::pop>(c, object, 0, nullptr);
}

void insert_debug_marker(Ctx& c, CommandBufferObject& object, const char* text) {
    // This form of the marker has no domain argument, so it needs its own function: debug_group
    // would take the text's address for the domain.
    debug_group<Action::marker>(c, object, 0, text);
}

// CopyCommands records the same CallCommands as a call does. The static and dynamic forms share a
// function because the text is measured at recording in both. The types after a command in
// records<...> are those of the game's arguments, in order.
constexpr host_handler_entry rows[] = {
    {"nvnCommandBufferCallCommands", handler<call_commands>},
    {"nvnCommandBufferCopyCommands", handler<call_commands>},
    {"nvnCommandBufferBarrier", records<cmd::Barrier, uint32_t>},
    {"nvnCommandBufferFenceSync", handler<fence_sync>},
    {"nvnCommandBufferWaitSync", handler<wait_sync>},
    {"nvnCommandBufferSignalEvent", handler<signal>},
    {"nvnCommandBufferWaitEvent", handler<wait_event>},
    {"nvnCommandBufferResetCounter", records<cmd::ResetCounter, uint32_t>},
    {"nvnCommandBufferReportCounter", records<cmd::ReportCounter, uint32_t, GuestAddress>},
    {"nvnCommandBufferReportValue", records<cmd::ReportValue, uint32_t, GuestAddress>},

    {"nvnCommandBufferPushDebugGroup", handler<debug_group<Action::push>>},
    {"nvnCommandBufferPushDebugGroupStatic", handler<debug_group<Action::push>>},
    {"nvnCommandBufferPushDebugGroupDynamic", handler<debug_group<Action::push>>},
    {"nvnCommandBufferPopDebugGroup", handler<pop_debug_group>},
    {"nvnCommandBufferPopDebugGroupId", handler<pop_debug_group>},
    {"nvnCommandBufferInsertDebugMarker", handler<insert_debug_marker>},
    {"nvnCommandBufferInsertDebugMarkerStatic", handler<debug_group<Action::marker>>},
    {"nvnCommandBufferInsertDebugMarkerDynamic", handler<debug_group<Action::marker>>},
};

}  // namespace

const core::HandlerTable ordering_commands = rows;

}  // namespace ks::nvn
