/*
 * Turns faults and deliberate traps into a console report with the guest's registers and call
 * stack, then ends the process. Faults arrive through the handler that install_crash_report sets,
 * and guest traps go through trap, which first offers them to the platform as an exception. Both
 * paths call begin_report and then finish_report, which leaves through runtime_exit so that the
 * exit reports are printed too. The report on failing store-exclusives stands apart: it writes a
 * line at two counts and returns.
 */
#include "core/crash_report.h"

#include <array>
#include <cstdlib>

#include "core/dispatch.h"
#include "core/exit.h"
#include "core/game_library.h"
#include "core/guest_call.h"
#include "core/guest_stack.h"
#include "platform/virtual_memory.h"

namespace ks::core {
namespace {

using Frames = std::span<const platform::StackFrame>;

constexpr std::size_t most_frames = 400;

// A trap is reported like a fault, under a code of its own.
struct TrapKind {
    // The code is raised as a platform exception and also heads the report. The second field is
    // the exit code for a trap that something continued.
    std::uint32_t exception;
    ExitCode when_continued;
};
constexpr TrapKind guest_condition{0xE0000001, exit_trap_continued};
constexpr TrapKind untranslated_instruction{0xE0000002, exit_fatal_report};

void print_registers(const Ctx& c) {
    buffered_printf("last guest function entered: f_%llx\nguest registers:\n", c.fn);
    // Three registers go on a line, which ends after x2, x5 and so on up to x29. That leaves x30
    // at the start of the last line, where sp joins it.
    for (std::size_t i = 0; i <= link_register; ++i)
        buffered_printf("  x%-2d %016llx%s", i, c.x[i], i % 3 == 2 ? "\n" : "");
    buffered_printf("  sp  %016llx\n", c.x[stack_pointer]);
}

void print_call_stack(Frames frames) {
    constexpr std::size_t host_frames_shown = 16;
    constexpr std::size_t most_lifted = 40;
    buffered_printf("guest call stack (innermost first):\n");
    GuestAddress last = 0;
    // The walk stops after 40 printed functions or at the last frame. Host frames are listed only
    // among the first 16 frames, so a deep host stack does not bury the guest's.
    for (std::size_t i = 0, lifted = 0; i < frames.size() && lifted < most_lifted; ++i) {
        const GuestAddress function = fn_table_lookup(frames[i].address);
        if (function == 0 && i < host_frames_shown)
            buffered_printf("  host %llx\n", frames[i].address);
        // The exchange runs for lifted frames only, so host frames in between do not break up a
        // run of one function. Lifted frames A, host, A, B print A once and then B.
        if (function != 0 && std::exchange(last, function) != function) {
            buffered_printf("  f_%llx\n", function);
            ++lifted;
        }
    }
}

void begin_report(std::uint32_t code, std::uintptr_t host_address) {
    constinit thread_local bool reporting = false;
    // The flag belongs to the thread and is not cleared, since a report ends the process. Finding
    // it set means that printing has faulted, and _Exit then leaves at once without the exit
    // reports, which could fault again.
    if (std::exchange(reporting, true))
        std::_Exit(exit_host_exception);  // the report itself has faulted
    buffered_printf("\nHOST EXCEPTION 0x%08lx at host address %p\n", code,
                    guest_pointer(host_address));
}

[[noreturn]] void finish_report(Frames frames) {
    stdout_buffer_begin();
    // A thread without a guest context has no guest registers to show, so only its stack is
    // printed.
    if (const Ctx* c = guest_current_ctx())
        print_registers(*c);
    print_call_stack(frames);
    runtime_exit(exit_host_exception);
}

void report_fault(const platform::Fault& fault) {
    begin_report(fault.code, fault.instruction);
    // Only an access fault has an address worth printing. If that address points to an overflow of
    // a guest stack, an explanation follows.
    if (fault.kind == platform::Fault::Kind::access) {
        buffered_printf("  %s address 0x%llx\n", fault.writing ? "writing" : "reading",
                        fault.address);
        if (const auto overflow = guest_stack_overflow(fault.address))
            buffered_printf("%s", *overflow);
    }
    std::array<platform::StackFrame, most_frames> frames;
    finish_report(platform::walk_faulted_stack(fault, frames));
}

[[noreturn]] void trap(TrapKind kind, const std::string& line) {
    // The message reaches console and trace before the exception is raised, because whatever
    // catches the exception may stop the process there.
    buffered_printf("\n%s\n", line);
    stdout_buffer_flush();
    trace_printf("%s\n", line);
    // True means that the exception was raised and then continued, so the process ends without
    // registers or stack. Otherwise the full report follows.
    if (platform::raise_trap(kind.exception))
        runtime_exit(kind.when_continued);
    // A trap has no faulting instruction, so the return address stands in for it and names the
    // host code that called.
    begin_report(kind.exception, guest_address(__builtin_return_address(0)));
    std::array<platform::StackFrame, most_frames> frames;
    finish_report(platform::walk_own_stack(frames));
}

// Prints the words at `address` after `label`, if it looks like a pointer to `readable` bytes.
bool print_words(const std::string& label, GuestAddress address, std::size_t readable,
                 std::size_t words) {
    constexpr GuestAddress highest_small_number = 0xFFFF;
    // Small integers are common in registers and are turned away before memory is probed. Callers
    // must keep 8 * words within `readable`, as only that many bytes are checked.
    if (address <= highest_small_number || !platform::is_readable(address, readable))
        return false;
    buffered_printf("%s ->", label);
    for (std::size_t i = 0; i < words; ++i)
        buffered_printf(" %016llx", load<std::uint64_t>(guest_pointer(address + 8 * i)));
    buffered_printf("\n");
    return true;
}

}  // namespace

void install_crash_report() { platform::set_last_fault_handler(report_fault); }

std::vector<GuestAddress> lifted_functions(Frames frames, std::size_t limit) {
    std::vector<GuestAddress> functions;
    for (const platform::StackFrame& frame : frames) {
        const GuestAddress function = fn_table_lookup(frame.address);
        // Only the function kept last is compared, so A, A, B, A gives A, B, A. Frames outside
        // lifted code are skipped and do not separate repeats.
        const bool repeated = !functions.empty() && functions.back() == function;
        if (function != 0 && !repeated && functions.size() < limit)
            functions.push_back(function);
    }
    return functions;
}

void guest_trap(std::string_view text, std::uint64_t address) {
    trap(guest_condition, string_printf("GUEST TRAP: %s (0x%llx)", text, address));
}

void guest_trap(std::string_view text) {
    const Ctx* c = guest_current_ctx();
    // Without a guest context the caller is reported as 0.
    guest_trap(text, c ? guest_caller(*c) : 0);
}

void guest_unimpl(GuestAddress address, std::uint32_t word, const char* text) {
    trap(untranslated_instruction,
         string_printf("UNTRANSLATED INSTRUCTION at 0x%llx: %08x (%s)", address, word, text));
}

// The immediate travels in the place of the address, so a value of 5 appears as (0x5) at the end
// of the message.
void guest_svc(Ctx*, std::uint32_t immediate) { guest_trap("svc (direct kernel call)", immediate); }

// Most such calls are virtual calls on a damaged object, so what looks like an object is shown
// with what looks like its virtual table.
void trap_bad_indirect_call(const Ctx& c, GuestAddress address) {
    // An object must have 64 readable bytes, though only its first four words, 32 bytes, are
    // printed. For the table the five words cover exactly the 40 bytes checked.
    constexpr std::size_t object_size = 64, object_words = 4;
    constexpr std::size_t table_size = 40, table_words = 5;
    buffered_printf("\nbad indirect call to 0x%llx from f_%llx (lr %llx)\n", address, c.fn,
                    c.x[link_register]);
    for (std::size_t i = 0; i <= link_register; ++i) {
        const GuestAddress object = c.x[i];
        // The first word of the object is loaded only after print_words has returned true, which
        // proves it readable.
        if (print_words(string_printf("  x%-2d %llx", i, object), object, object_size,
                        object_words))
            print_words(string_printf("        [x%d]", i),
                        load<GuestAddress>(guest_pointer(object)), table_size, table_words);
    }
    guest_trap("indirect call to an address that is not a known function", address);
}

void stxr_failure_report(Ctx* c, GuestAddress address, std::uint64_t expected, std::uint64_t seen,
                         std::uint64_t desired, int status) {
    const std::uint64_t failures = ++c->stx_failures;
    // Exactly these two counts are reported, so a spinning loop does not flood the log. The
    // counter lives in the context and covers all failures there, not those of one address.
    if (failures != 1'000 && failures != 100'000)
        return;
    const std::string line = string_printf(
        "STXR failing %llu times in f_%llx: addr=%llx expected=%llx seen=%llx new=%llx", failures,
        c->fn, address, expected, seen, desired);
    // A negative status marks a lost monitor and its magnitude is printed: -3 shows as "monitor
    // lost, 3".
    buffered_printf("%s (%s%d)\n", line, status < 0 ? "monitor lost, " : "", std::abs(status));
    trace_printf("%s\n", line);
}

}  // namespace ks::core
