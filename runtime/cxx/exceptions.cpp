// The functions of the C++ ABI that compiled throw and catch statements call.
#include "cxx/exceptions.h"

#include <cstdlib>

#include "core/exit.h"
#include "cxx/eh_state.h"
#include "cxx/exception_object.h"
#include "cxx/handlers.h"
#include "cxx/reports.h"
#include "cxx/unwinder.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using core::handler;

// Landing pads pass the address of the unwind part, which lies 32 bytes before the object.
GuestAddress object_after(const UnwindHeader* header) {
    return core::guest_address(header) + sizeof *header;
}

// The common end of throw and rethrow. The state is complete before unwinding starts, because
// control does not come back here.
[[noreturn]] void raise(Ctx& c, GuestAddress object) {
    eh_state& state = nncxxrt_eh_state(c);
    ++state.uncaught_count;
    state.in_flight = object;
    unwind_throw(c, object);
}

GuestAddress begin_catch(Ctx& c, const UnwindHeader* unwind_header) {
    const GuestAddress object = object_after(unwind_header);
    eh_state& state = nncxxrt_eh_state(c);
    state.in_flight = 0;
    eh_header* const header = header_of(object);
    // An object without a header of ours has no counts or list link to maintain, so its own
    // address is the result.
    if (!header)
        return object;
    // A rethrown exception has a negative count, which becomes positive again here: a first catch
    // goes from 0 to 1, and a catch inside the handler that rethrew goes from -1 to 2.
    header->handler_count = std::abs(header->handler_count) + 1;
    // An exception caught again while it is on top is already linked; linking it twice would make
    // it its own successor.
    if (state.caught_top != object)
        header->next_caught = std::exchange(state.caught_top, object);
    if (state.uncaught_count > 0)
        --state.uncaught_count;
    return header->adjusted_pointer;
}

void end_catch(Ctx& c) {
    eh_state& state = nncxxrt_eh_state(c);
    eh_header* const header = header_of(state.caught_top);
    if (!header)
        return;
    const bool rethrown = header->handler_count < 0;
    // Both signs move towards zero, which is reached when the last handler of this exception has
    // ended. After a rethrow from a single handler, -1 becomes 0.
    header->handler_count += rethrown ? 1 : -1;
    if (header->handler_count != 0)
        return;
    state.caught_top = header->next_caught;
    // The exception is in flight again, so it leaves the list but must stay alive for the next
    // handler.
    if (rethrown)
        return;
    // Read before the header may be freed. If the header stands for another exception, its own
    // memory goes without a destructor call, and the reference dropped is that of the primary.
    const GuestAddress thrown = header->thrown_object();
    if (header->primary != 0)
        free_exception(header->object());
    nncxxrt_release_exception(c, thrown);
}

void rethrow(Ctx& c) {
    eh_header* const header = header_of(nncxxrt_eh_state(c).caught_top);
    if (!header)
        nncxxrt_terminate_report(c, "__cxa_rethrow with no exception being handled");
    // The sign tells end_catch, which runs as the handler is left, not to release the exception.
    header->handler_count = -header->handler_count;
    raise(c, header->object());
}

// Continues after a cleanup. The exception already counts as uncaught, so the count stays as it is
// and only in_flight is set again.
void resume(Ctx& c, const UnwindHeader* unwind_header) {
    nncxxrt_eh_state(c).in_flight = object_after(unwind_header);
    unwind_resume(c, object_after(unwind_header));
}

bool uncaught_exception(Ctx& c) { return nncxxrt_eh_state(c).uncaught_count > 0; }

void personality(Ctx& c) {
    nncxxrt_terminate_report(
        c, "__gxx_personality_v0 called directly (the port's unwinder uses eh_personality)");
}

void terminate(Ctx& c) { nncxxrt_terminate_report(c, "std::terminate() called"); }

void pure_virtual(Ctx& c) { nncxxrt_runtime_error(c, "pure virtual function called"); }

constexpr core::host_handler_entry handlers[] = {
    {"__cxa_allocate_exception", handler<nncxxrt_new_exception>},
    {"__cxa_free_exception", handler<free_exception>},
    {"__cxa_throw", handler<nncxxrt_throw>},
    {"__cxa_begin_catch", handler<begin_catch>},
    {"__cxa_end_catch", handler<end_catch>},
    {"__cxa_rethrow", handler<rethrow>},
    {"_Unwind_Resume", handler<resume>},
    {"__gxx_personality_v0", handler<personality>},
    {"__cxa_pure_virtual", handler<pure_virtual>},
    {"_ZSt9terminatev", handler<terminate>},
    {"_ZSt18uncaught_exceptionv", handler<uncaught_exception>},
};

}  // namespace

void nncxxrt_throw(Ctx& c, GuestAddress object, const TypeInfo* type, GuestAddress destructor) {
    eh_header* const header = header_of(object);
    if (!header) {
        core::buffered_printf(
            "\nC++ RUNTIME: throw of an object at 0x%llx that __cxa_allocate_exception did not "
            "create\n",
            object);
        exit_with_guest_stack();
    }
    header->type = type;
    header->destructor = destructor;
    // This reference belongs to the handlers; the end_catch that finishes the last of them drops
    // it.
    header->references = 1;
    header->handler_count = 0;
    header->primary = 0;
    // What begin_catch returns if unwinding does not adjust the pointer.
    header->adjusted_pointer = object;
    raise(c, object);
}

core::HandlerTable exception_handlers() { return handlers; }

}  // namespace ks::cxx
