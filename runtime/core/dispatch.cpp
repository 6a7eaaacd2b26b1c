// Every import call and every indirect call of the game passes through this file. The tables are
// defined here so that those paths reach them without a call.
#include "core/dispatch.h"

#include <atomic>

#include "core/crash_report.h"
#include "core/exit.h"
#include "core/function_table.h"
#include "core/game_library.h"
#include "core/hostfn_table.h"
#include "core/import_table.h"
#include "core/registry.h"
#include "platform/clock.h"

namespace ks::core {
namespace {

// This many calls of each import are written to the trace. It is also the count after which a
// bound import may take the shortcut in host_import.
constexpr std::uint64_t traced_calls = 3;

// Guest threads run until the process is gone.
[[clang::no_destroy]] FunctionTable functions;
[[clang::no_destroy]] ImportTable imports;
[[clang::no_destroy]] HostfnTable hostfns;
constinit GameLibrary library;
constinit DispatchSettings settings;
// The gates read this with relaxed loads, so a thread may see a new hold slightly late and stop at
// a later gate.
constinit std::atomic<bool> guest_hold;

// The initial-exec model reaches the variable without a call to a lookup function, which matters
// because every host function call writes it.
[[gnu::tls_model("initial-exec")]] constinit thread_local const hostfn_row* current_hostfn =
    nullptr;

// Kept out of line so that the gate costs its callers one load and a branch. Waiting threads poll,
// and so notice a release after about 5 ms.
[[gnu::cold, gnu::noinline]] void wait_while_held() {
    using namespace std::chrono_literals;
    while (guest_hold)
        platform::sleep_for(5ms);
}

void pass_hold_gate() {
    if (guest_hold.load(std::memory_order_relaxed)) [[unlikely]]
        wait_while_held();
}

[[gnu::always_inline]] inline void run_handler(Ctx* c, const char* name, GuestFunction handler) {
    // A handler may call back into the guest, which may call another import on the same context.
    // Saving the outer name and caller on the host stack lets such calls nest.
    const char* const outer_name = c->host_name;
    const GuestAddress outer_caller = c->host_caller;
    c->host_name = name;
    // Taken before the handler runs, because the handler may change the guest's registers.
    c->host_caller = guest_caller(*c);
    handler(c);
    c->host_name = outer_name;
    c->host_caller = outer_caller;
}

void answer_unbound(Ctx* c) {
    if (settings.trap_unbound_imports)
        guest_trap("call to an import that has no handler (KS_STRICT)", guest_caller(*c));
    // The guest sees 0, which reads as null, false or zero, and carries on.
    c->x[0] = 0;
}

void announce_call(const Ctx& c, const Import& import, ImportTable::CallNumbers number) {
    const bool bound = import.handler.function != nullptr;
    trace_printf("%8llu %s %s  x0=%llx x1=%llx x2=%llx x3=%llx  from=%llx\n", number.of_all,
                 bound ? "call " : "STUB ", import.name, c.x[0], c.x[1], c.x[2], c.x[3],
                 guest_caller(c));
    // The console hears of an unbound import once, at its first call, while the trace also shows
    // the next two.
    if (!bound && number.of_import == 1) {
        buffered_printf("import \"%s\" was called without a handler (caller 0x%llx)\n", import.name,
                        guest_caller(c));
        trace_printf("import \"%s\" called without a handler\n", import.name);
    }
}

bool is_observed(const Import& import) {
    return settings.import_observer && import.index == settings.observed_import;
}

void count_and_call(Ctx* c, Import& import) {
    pass_hold_gate();
    const GuestFunction handler = import.handler.function;
    // An unbound import is counted on every call, whatever the setting says.
    const bool counting_ends = handler && !settings.count_every_call;
    if (!counting_ends || import.calls < traced_calls) {
        if (const auto number = imports.count_call(import); number.of_import <= traced_calls)
            announce_call(*c, import, number);
    }
    // With default settings, calls one to three of a bound import are counted and traced, and the
    // third stores the shortcut, so the fourth skips this function. The observed import gets no
    // shortcut, or its observer would be bypassed. Relaxed order is enough, as the pointer leads
    // to code and publishes no other data.
    if (counting_ends && !is_observed(import) && import.calls >= traced_calls)
        import.shortcut.store(handler, std::memory_order_relaxed);
    run_handler(c, import.name, handler ? handler : answer_unbound);
    pass_hold_gate();
}

// The observer receives a plain GuestFunction with no room for the import, so the slot is found
// again through the settings. Going through host_import instead would lead back to the observer
// without end.
void call_observed_import(Ctx* c) { count_and_call(c, imports.slot(settings.observed_import)); }

[[gnu::noinline]] void call_import_slowly(Ctx* c, Import& import) {
    if (is_observed(import))
        settings.import_observer(c, call_observed_import);
    else
        count_and_call(c, import);
}

void call_hostfn(Ctx* c, hostfn_row& row) {
    hostfns.count_call(row);
    // Not reset after the call, so hostfn_current_name gives the function that this thread entered
    // last, even once it has returned.
    current_hostfn = &row;
    run_handler(c, row.name, row.handler.function);
}

[[gnu::always_inline]] inline void call_lifted(Ctx* c, GuestAddress address) {
    if (const GuestFunction function = functions.find(address)) [[likely]]
        return function(c);
    trap_bad_indirect_call(*c, address);
}

[[gnu::noinline]] void call_anywhere(Ctx* c, GuestAddress address) {
    if (settings.on_indirect_call) [[unlikely]]
        settings.on_indirect_call(*c, address);

    // The subtraction is unsigned: an address below the base wraps to a huge number, so one
    // comparison with the table's size rejects both sides. The division maps an address inside an
    // entry to that entry.
    const std::uint64_t row = (address - hostfn_base) / hostfn_size;
    const std::uint64_t slot = (address - import_stub_base) / import_stub_size;
    // Host functions are tried first, then import stubs, then the SDK image. An SDK address
    // without an sdk_dispatch falls through to call_lifted, which traps if the function table does
    // not know it.
    if (const auto rows = hostfns.rows(); row < rows.size())
        call_hostfn(c, rows[row]);
    else if (slot < imports.slot_count())
        host_import(c, static_cast<int>(slot));
    else if (address - sdk_image_base < library.layout.sdk_image_span && settings.sdk_dispatch)
        settings.sdk_dispatch(c, address);
    else
        call_lifted(c, address);
}

}  // namespace

void call_indirect(Ctx* c, GuestAddress address) {
    // The same unsigned wrap checks both ends of the image. Setting on_indirect_call closes this
    // fast path, so that the hook sees every indirect call.
    if (address - image_base < library.layout.image_size && !settings.on_indirect_call) [[likely]]
        call_lifted(c, address);
    else
        call_anywhere(c, address);
}

void host_import(Ctx* c, int index) {
    Import& import = imports.slot(index);
    // Null until count_and_call stores it. During a hold the slow path is taken even with a
    // shortcut, because its gate stands before the handler.
    const GuestFunction handler = import.shortcut.load(std::memory_order_relaxed);
    if (!handler || guest_hold.load(std::memory_order_relaxed)) [[unlikely]]
        return call_import_slowly(c, import);
    run_handler(c, import.name, handler);
    // A hold that began while the handler ran stops the thread here, before it returns to the
    // game.
    pass_hold_gate();
}

void set_guest_hold(bool held) { guest_hold = held; }

const char* hostfn_current_name() { return current_hostfn ? current_hostfn->name : ""; }

// The count belongs to the row, which all threads share, so it includes calls made by others.
std::int64_t hostfn_current_calls() { return current_hostfn ? current_hostfn->calls.load() : 0; }

void bind_game_library(const GameLibrary& bound) {
    library = bound;
    // Settings changed before this call are lost, so they have to be made after it.
    settings = {};
    // The tables are refilled in place, so references from function_table() and its neighbours
    // stay valid.
    functions = FunctionTable(library.fn_table);
    imports.reset(library.dyn_syms);
    hostfns.reset();
}

const GameLibrary& game_library() { return library; }
DispatchSettings& dispatch_settings() { return settings; }
FunctionTable& function_table() { return functions; }
ImportTable& import_table() { return imports; }
HostfnTable& hostfn_table() { return hostfns; }

}  // namespace ks::core
