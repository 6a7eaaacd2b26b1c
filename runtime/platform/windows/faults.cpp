#include "platform/faults.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "platform/thread.h"
#include "platform/virtual_memory.h"
#include "platform/windows/win32.h"

// ks_call_on_stack(function, argument, stack_top) calls function(argument) on another stack and
// returns on its own. Its frame pointer lets unwinding go on from there to the caller's stack.
asm(R"(
    .pushsection .text
    .p2align 4
    .def ks_call_on_stack; .scl 3; .type 32; .endef
ks_call_on_stack:
    .seh_proc ks_call_on_stack
    push %rbp
    .seh_pushreg %rbp
    mov %rsp, %rbp
    .seh_setframe %rbp, 0
    .seh_endprologue
    lea -32(%r8), %rsp
    mov %rcx, %rax
    mov %rdx, %rcx
    call *%rax
    mov %rbp, %rsp
    pop %rbp
    ret
    .seh_endproc
    .popsection
)");

extern "C" void ks_call_on_stack(void (*function)(void*), void* argument, void* stack_top);

namespace ks::platform {
namespace {

constexpr std::size_t most_handlers = 8;
constexpr ULONG_PTR access_by_write = 1;  // of an access violation's first parameter
constexpr DWORD64 debug_status_hits = 0xF;
constexpr DWORD software_trap_codes = 0xE0000000;  // raise_trap's, up to 0xE000000F

// Only what the processor raises is a fault. Everything else that passes the vectored handlers,
// such as the C++ run time's throws, a long jump or a debugger's message, is left alone.
constexpr std::array fault_codes{
    EXCEPTION_ACCESS_VIOLATION,
    EXCEPTION_IN_PAGE_ERROR,
    EXCEPTION_GUARD_PAGE,
    EXCEPTION_STACK_OVERFLOW,
    EXCEPTION_ILLEGAL_INSTRUCTION,
    EXCEPTION_PRIV_INSTRUCTION,
    EXCEPTION_INT_DIVIDE_BY_ZERO,
    EXCEPTION_INT_OVERFLOW,
    EXCEPTION_DATATYPE_MISALIGNMENT,
    EXCEPTION_ARRAY_BOUNDS_EXCEEDED,
    EXCEPTION_FLT_DIVIDE_BY_ZERO,
    EXCEPTION_FLT_INVALID_OPERATION,
    EXCEPTION_FLT_OVERFLOW,
    EXCEPTION_FLT_UNDERFLOW,
    EXCEPTION_FLT_INEXACT_RESULT,
    EXCEPTION_FLT_DENORMAL_OPERAND,
    EXCEPTION_FLT_STACK_CHECK,
    EXCEPTION_SINGLE_STEP,
    EXCEPTION_BREAKPOINT,
};

constinit std::array<std::atomic<FaultHandler>, most_handlers> handlers{};
constinit std::atomic<void (*)(const Fault&)> last_handler;

// The debug register that a data breakpoint's hit names, in the bits of its status register.
std::uintptr_t watched_address(const CONTEXT& context) {
    const DWORD64 registers[] = {context.Dr0, context.Dr1, context.Dr2, context.Dr3};
    for (unsigned slot = 0; slot < std::size(registers); ++slot)
        if (context.Dr6 & (1u << slot))
            return registers[slot];
    return 0;
}

Fault fault_of(const EXCEPTION_POINTERS& exception) {
    const EXCEPTION_RECORD& record = *exception.ExceptionRecord;
    CONTEXT& context = *exception.ContextRecord;
    Fault fault{.kind = Fault::Kind::other,
                .code = static_cast<std::uint32_t>(record.ExceptionCode),
                .instruction = static_cast<std::uintptr_t>(context.Rip),
                .address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress),
                .writing = false,
                .machine_state = &context};
    const bool has_address = record.NumberParameters >= 2;
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        has_address) {
        fault.kind = Fault::Kind::access;
        fault.writing = record.ExceptionInformation[0] == access_by_write;
        fault.address = record.ExceptionInformation[1];
    } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && (context.Dr6 & debug_status_hits)) {
        fault.kind = Fault::Kind::watchpoint;
        fault.address = watched_address(context);
    }
    return fault;
}

// The system keeps room below a thread's guard page for the handler of its overflow, but Wine keeps
// a page or so, too little to format a report or walk a stack: the handlers of an overflow run on
// a spare stack of the thread's own.
constexpr std::size_t fault_stack_size = 1 << 20;
constexpr ULONG overflow_room = 64 << 10;  // where the system keeps it

class FaultStack {
public:
    FaultStack() {
        ULONG room = overflow_room;
        SetThreadStackGuarantee(&room);
        memory_ = Mapping::allocate(fault_stack_size).value_or(Mapping());
    }

    void* top() const { return memory_.size() ? memory_.data() + memory_.size() : nullptr; }

private:
    Mapping memory_;
};

[[gnu::noinline]] const FaultStack& fault_stack() {
    thread_local const FaultStack stack;
    return stack;
}

bool offer_to_handlers(const Fault& fault) {
    return std::ranges::any_of(
        handlers, [&](const FaultHandler handler) { return handler && handler(fault); });
}

// Runs `handle(argument)` on the thread's spare stack when the fault is an overflow of its own.
void on_fitting_stack(const Fault& fault, void (*handle)(void*), void* argument) {
    void* const spare = fault_stack().top();
    if (fault.code == EXCEPTION_STACK_OVERFLOW && spare)
        ks_call_on_stack(handle, argument, spare);
    else
        handle(argument);
}

bool is_fault(const EXCEPTION_RECORD& record) {
    return std::ranges::find(fault_codes, record.ExceptionCode) != fault_codes.end();
}

// The first of the vectored handlers: what the handlers mend (guard pages, write watch,
// watchpoints) must be seen before any frame's own handler. So must an overflow of the stack that
// no handler mends: the search of the frames would need the stack that has run out, and Wine
// keeps too little room for it, so it is the last handler's at once.
LONG WINAPI dispatch(EXCEPTION_POINTERS* exception) {
    if (!is_fault(*exception->ExceptionRecord))
        return EXCEPTION_CONTINUE_SEARCH;
    const DWORD interrupted_error = GetLastError();
    struct Handling {
        const Fault fault;
        bool mended = false;
    } handling{fault_of(*exception)};
    on_fitting_stack(
        handling.fault,
        [](void* argument) {
            Handling& handling = *static_cast<Handling*>(argument);
            handling.mended = offer_to_handlers(handling.fault);
            if (const auto last = last_handler.load();
                !handling.mended && last && handling.fault.code == EXCEPTION_STACK_OVERFLOW)
                last(handling.fault);
        },
        &handling);
    if (handling.mended && handling.fault.kind == Fault::Kind::watchpoint)
        exception->ContextRecord->Dr6 = 0;
    SetLastError(interrupted_error);
    return handling.mended ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

constinit std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> previous_filter;

// Set while the thread's trap is raised, and cleared when nothing took the trap's exception before
// the last handler was set: raise_trap then goes on, and its caller reports the trap itself.
constinit thread_local bool trap_raised = false;

bool is_software_trap(const EXCEPTION_RECORD& record) {
    return (record.ExceptionCode & 0xFFFFFFF0) == software_trap_codes;
}

// What no handler mended and no frame's own handler took, a system library's or a driver's
// included. A breakpoint is left to the debugger, or to the system to end the process; a software
// exception that a trap raised is reported like a fault.
LONG WINAPI unhandled(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const auto last = last_handler.load();
    if (!last && trap_raised && is_software_trap(record)) {
        trap_raised = false;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (!last || record.ExceptionCode == EXCEPTION_BREAKPOINT ||
        (!is_fault(record) && !is_software_trap(record))) {
        const LPTOP_LEVEL_EXCEPTION_FILTER previous = previous_filter.load();
        return previous ? previous(exception) : EXCEPTION_CONTINUE_SEARCH;
    }
    struct Handling {
        const Fault fault;
        void (*last)(const Fault&);
    } handling{fault_of(*exception), last};
    on_fitting_stack(
        handling.fault,
        [](void* argument) {
            const Handling& handling = *static_cast<const Handling*>(argument);
            handling.last(handling.fault);
        },
        &handling);
    return EXCEPTION_CONTINUE_SEARCH;
}

void take_over_exceptions() {
    constexpr ULONG first = 1;
    [[maybe_unused]] static void* const added = AddVectoredExceptionHandler(first, dispatch);
    ensure_fault_stack();
}

void filter_unhandled_exceptions() {
    [[maybe_unused]] static const bool filtered = [] {
        previous_filter = SetUnhandledExceptionFilter(unhandled);
        return true;
    }();
}

}  // namespace

void add_fault_handler(FaultHandler handler) {
    take_over_exceptions();
    for (std::atomic<FaultHandler>& slot : handlers) {
        FaultHandler found = nullptr;
        if (slot.compare_exchange_strong(found, handler) || found == handler)
            return;
    }
    std::abort();  // the program has more kinds of handler than most_handlers
}

void set_last_fault_handler(void (*handler)(const Fault&)) {
    last_handler = handler;
    take_over_exceptions();
    filter_unhandled_exceptions();
}

void ensure_fault_stack() { fault_stack(); }

// A debugger sees the exception first. Without one, and before the last handler is set, the
// filter of unhandled exceptions lets the thread go on from here.
bool raise_trap(std::uint32_t code) {
    filter_unhandled_exceptions();
    trap_raised = true;
    RaiseException(code, 0, 0, nullptr);
    return std::exchange(trap_raised, false);
}

}  // namespace ks::platform
