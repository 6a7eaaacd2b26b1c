// The entry points by name. The game imports only nvnBootstrapLoader and asks it for the others.
#pragma once

#include <string_view>

#include "core/handler.h"
#include "gfx/common/limited_log.h"

namespace ks::nvn {

// Binds the game's imports. `before_fetch` runs whenever the game asks for an entry point, and is
// the last chance to make the FrontEnd.
void nvn_register_bootstrap(void (*before_fetch)() = [] {});

// Null for a name without an implementation.
const core::Handler* nvn_api_lookup(std::string_view name);

// Each subject's entry points, defined in the file of its name.
extern const core::HandlerTable binding_commands, command_buffer_calls, descriptor_pool_calls,
    device_calls, event_calls, inert_calls, memory_calls, ordering_commands, program_calls,
    queue_calls, render_state_calls, sampler_calls, state_commands, sync_calls, texture_calls,
    texture_view_calls, window_calls, work_commands;

// Writes the first calls of the running entry point to the trace.
void trace_entry_point(const Ctx& c);

template <core::GuestFunction function>
void traced_call(Ctx* c) {
    trace_entry_point(*c);
    function(c);
}

// Tells that the game uses something that the host takes lightly or ignores.
void print_notice(gfx::LimitedLog& log, const Ctx& c);

// Entry points with the same function and group share their three notices.
template <core::GuestFunction function, int group = 0>
void noticed_call(Ctx* c) {
    static gfx::LimitedLog log(3);
    print_notice(log, *c);
    function(c);
}

template <auto function>
constexpr core::Handler traced{traced_call<core::handler<function>.function>};

template <auto function, int group = 0>
constexpr core::Handler noticed{noticed_call<core::handler<function>.function, group>};

}  // namespace ks::nvn
