/*
 * Turns the names that the game asks for into handlers and supplies the trace and notices for
 * calls to them. nvn_register_bootstrap has to run first, since it stores the function that
 * bootstrap_loader calls on every fetch. A fetch then goes through nvn_proc_lookup to
 * nvn_api_lookup, which searches the tables of all subjects. A name found in none is bound to
 * missing_function, so that fetching it is only logged and calling it is what counts.
 */
#include "gfx/nvn/procedures.h"

#include "core/exit.h"
#include "core/registry.h"
#include "gfx/nvn/front_end.h"

namespace ks::nvn {
namespace {

using core::handler;

constexpr std::int64_t traced_calls = 3;

void (*prepare_front_end)() = nullptr;

// One function serves every missing name, so the name has to come from the running call.
std::uint64_t missing_function(const Ctx& c) {
    const char* name = core::hostfn_current_name();
    trace_entry_point(c);
    core::buffered_printf("nvn: MISSING function %s was called (x0=%llx x1=%llx x2=%llx x3=%llx)\n",
                          name, c.x[0], c.x[1], c.x[2], c.x[3]);
    // With missing_warns set, the call goes on and the game gets 0 as its answer.
    if (!front_end().settings.missing_warns) {
        core::exit_printf(core::exit_renderer_failed,
                          "nvn: stopping: %s has no implementation (KS_NVN_MISSING=warn to "
                          "continue with a zero answer)\n",
                          name);
    }
    return 0;
}

core::Handler nvn_proc_lookup(std::string_view name) {
    if (const core::Handler* found = nvn_api_lookup(name))
        return *found;
    core::buffered_printf(
        "nvn: MISSING at fetch: the game obtained %s, which has no implementation (calling it "
        "stops the game)\n",
        name);
    return handler<missing_function>;
}

GuestAddress bootstrap_loader(const char* name) {
    // Runs on every fetch, so the function given must bear repeated calls. It comes before the
    // lookup because a handler may need the front end, as missing_function does for its settings.
    prepare_front_end();
    // A null name registers nothing and gives the game a null address.
    return name ? core::hostfn_register(name, nvn_proc_lookup(name)) : 0;
}

GuestAddress get_proc_address(GuestAddress /*device*/, const char* name) {
    return bootstrap_loader(name);
}

// A table of its own makes the second loader available through the first, by the same search as
// the other names.
constexpr core::host_handler_entry loader_rows[] = {
    {"nvnDeviceGetProcAddress", handler<get_proc_address>},
};
constexpr core::HandlerTable loader_calls = loader_rows;

// The allocators are never called: host records live on the host's heap.
constexpr core::host_handler_entry imports[] = {
    {"nvnBootstrapLoader", handler<bootstrap_loader>},
    {"nv::SetGraphicsAllocator", core::does_nothing},
    {"nv::SetGraphicsDevtoolsAllocator", core::does_nothing},
    {"nv::InitializeGraphics", core::does_nothing},
};

}  // namespace

void nvn_register_bootstrap(void (*before_fetch)()) {
    prepare_front_end = before_fetch;
    core::register_handlers(imports);
}

const core::Handler* nvn_api_lookup(std::string_view name) {
    // The first match wins, so a name that stood in two tables would get the handler of the one
    // listed earlier. A new table must be added here as well as in procedures.h.
    for (const core::HandlerTable table :
         {loader_calls, binding_commands, command_buffer_calls, descriptor_pool_calls, device_calls,
          event_calls, inert_calls, memory_calls, ordering_commands, program_calls, queue_calls,
          render_state_calls, sampler_calls, state_commands, sync_calls, texture_calls,
          texture_view_calls, window_calls, work_commands}) {
        for (const core::host_handler_entry& row : table) {
            if (row.name == name)
                return &row.handler;
        }
    }
    return nullptr;
}

void trace_entry_point(const Ctx& c) {
    // The count belongs to the running entry point, so a busy one does not use up the trace of
    // another.
    if (core::hostfn_current_calls() <= traced_calls) {
        core::trace_printf("     nvn %s  x0=%llx x1=%llx x2=%llx x3=%llx  from=%llx\n",
                           core::hostfn_current_name(), c.x[0], c.x[1], c.x[2], c.x[3],
                           core::guest_caller(c));
    }
}

// The caller owns the log and thereby decides which calls share a limit.
void print_notice(gfx::LimitedLog& log, const Ctx& c) {
    log.print("nvn55: %s (x1 %llx x2 %llx x3 %llx)\n", core::hostfn_current_name(), c.x[1], c.x[2],
              c.x[3]);
}

}  // namespace ks::nvn
