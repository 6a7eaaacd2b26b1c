/*
 * Reports a failure that the guest's C++ run time cannot recover from, then leaves through
 * runtime_exit. Both reporting functions print their reason first and end in
 * exit_with_guest_stack, which lists the guest functions on the stack. In between, the terminate
 * path takes the exception concerned from the context's eh_state and describes it, which may run
 * guest code for what().
 */
#include "cxx/reports.h"

#include "core/crash_report.h"
#include "core/exit.h"
#include "core/guest_call.h"
#include "cxx/eh_state.h"
#include "cxx/exception_classes.h"
#include "cxx/exception_object.h"
#include "cxx/readable.h"

namespace ks::cxx {
namespace {

using core::buffered_printf;
using core::GuestAddress;
using core::string_printf;
using core::trace_printf;

void print_and_trace(std::string_view text) {
    core::console_write(text);
    core::trace_write(text);
}

void nncxxrt_print_guest_stack() {
    constexpr std::size_t max_functions = 48;
    platform::StackFrame frames[600];
    core::console_write("guest call stack (innermost first):\n");
    for (const GuestAddress function :
         core::lifted_functions(platform::walk_own_stack(frames), max_functions))
        print_and_trace(string_printf("  f_%llx\n", function));
}

// The object's only std::exception, if its what() can be called; otherwise 0.
GuestAddress standard_part(const eh_header& header) {
    const GuestAddress part =
        nncxxrt_find_bases(header.type, header.thrown_object(), exception_type()).unique();
    // The object's first word must be readable before table_of() loads it, and the table up to and
    // including what_slot before that slot is used. Were the slot 2, the second check would cover
    // 24 bytes.
    const bool callable = nncxxrt_is_readable(part, sizeof(VirtualTable)) &&
                          nncxxrt_is_readable(table_of(part), (what_slot + 1) * sizeof part);
    return callable ? part : 0;
}

// Shows whole 8-byte words from the first 32 bytes: a size of 20 gives two words and leaves out
// the last 4 bytes. Sizes 4 to 7 give one 4-byte word, smaller ones just the size.
std::string first_words(const eh_header& header) {
    constexpr std::uint64_t shown = 32;
    const auto* bytes = core::guest_pointer<std::uint8_t>(header.thrown_object());
    std::string text = string_printf("  object (%llu bytes):", header.size);
    for (std::uint64_t at = 0; at + 8 <= std::min(header.size, shown); at += 8)
        text += string_printf(" %016llx", load<std::uint64_t>(bytes + at));
    if (header.size >= 4 && header.size < 8)
        text += string_printf(" %08x", load<std::uint32_t>(bytes));
    return text;
}

void describe_exception(Ctx& c, const eh_header& header) {
    print_and_trace(string_printf("  exception type: %s\n", nncxxrt_type_name(header.object())));
    if (const GuestAddress part = standard_part(header)) {
        const auto text = core::call_guest<const char*>(c, table_of(part)[what_slot], part);
        if (nncxxrt_is_readable(text, 1))
            print_and_trace(string_printf("  what(): %s\n", text));
    } else {
        buffered_printf("%s (not derived from std::exception)\n", first_words(header));
        trace_printf("%s\n", first_words(header));
    }
}

}  // namespace

void exit_with_guest_stack() {
    nncxxrt_print_guest_stack();
    core::runtime_exit(core::exit_fatal_report);
}

void nncxxrt_terminate_report(Ctx& c, std::string_view reason) {
    eh_state& state = nncxxrt_eh_state(c);
    // Cleared before what() can run as guest code, which so starts with no exception in flight.
    const GuestAddress in_flight = std::exchange(state.in_flight, 0);
    buffered_printf("\nstd::terminate: %s (guest caller 0x%llx, last function f_%llx)\n", reason,
                    core::guest_caller(c), c.fn);
    trace_printf("std::terminate: %s (guest caller 0x%llx)\n", reason, core::guest_caller(c));
    // An exception in flight goes before the one being handled. If header_of() gives null, the
    // report has just the reason and the stack.
    if (const eh_header* header = header_of(in_flight != 0 ? in_flight : state.caught_top))
        describe_exception(c, *header);
    exit_with_guest_stack();
}

void report_runtime_error(const Ctx& c, std::string_view message) {
    buffered_printf("\nC++ RUNTIME: %s (guest caller 0x%llx, in f_%llx)\n", message,
                    core::guest_caller(c), c.fn);
    trace_printf("C++ RUNTIME: %s (guest caller 0x%llx)\n", message, core::guest_caller(c));
    exit_with_guest_stack();
}

}  // namespace ks::cxx
