/*
 * Catches fatal signals for the process and turns each into a Fault that registered handlers may
 * claim. Registering a handler installs dispatch for these signals once and keeps the actions it
 * displaced. dispatch offers a fault to the handlers in slot order; if none claims it, the last
 * handler sees it and the displaced action is put back to deal with it.
 */
#include "platform/faults.h"

#include <signal.h>
#include <ucontext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "platform/thread.h"

namespace ks::platform {
namespace {

constexpr std::array fault_signals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr int trap_of_perf_event = 6;  // TRAP_PERF, which older C libraries do not name
// Bit 1 of the x86 page-fault error code is set when the access was a write.
constexpr greg_t page_fault_by_write = 2;
constexpr std::size_t most_handlers = 8;

constinit std::array<std::atomic<FaultHandler>, most_handlers> handlers{};
constinit std::atomic<void (*)(const Fault&)> last_handler;
std::array<struct sigaction, NSIG> former_actions;

Fault::Kind kind_of(const siginfo_t& info) {
    // A signal sent with kill or raise has a code of zero or less, so a SIGSEGV sent that way
    // counts as other, not as a bad access.
    const bool raised_by_kernel = info.si_code > 0;
    if (raised_by_kernel && (info.si_signo == SIGSEGV || info.si_signo == SIGBUS))
        return Fault::Kind::access;
    if (info.si_signo == SIGTRAP && info.si_code == trap_of_perf_event)
        return Fault::Kind::watchpoint;
    return Fault::Kind::other;
}

bool offer_to_handlers(const Fault& fault) {
    return std::ranges::any_of(
        handlers, [&](const FaultHandler handler) { return handler && handler(fault); });
}

void dispatch(int signal, siginfo_t* info, void* state) {
    // The interrupted code may be between a failed call and its look at errno, which calls made by
    // the handlers can change.
    const int interrupted_errno = errno;
    const auto& registers = static_cast<ucontext_t*>(state)->uc_mcontext.gregs;
    const Fault fault{
        .kind = kind_of(*info),
        .code = static_cast<std::uint32_t>(signal),
        .instruction = static_cast<std::uintptr_t>(registers[REG_RIP]),
        .address = reinterpret_cast<std::uintptr_t>(info->si_addr),
        .writing = (registers[REG_ERR] & page_fault_by_write) != 0,
        .machine_state = state,
    };
    if (!offer_to_handlers(fault)) {
        if (const auto last = last_handler.load())
            last(fault);
        // A bad access happens again on return, and then meets whoever was there before us.
        sigaction(signal, &former_actions[signal], nullptr);
        // Other signals need not recur on return, so the signal is sent again; SA_NODEFER lets it
        // through while dispatch still runs.
        if (fault.kind != Fault::Kind::access)
            raise(signal);
    }
    errno = interrupted_errno;
}

void take_over_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_sigaction = dispatch;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
        for (const int signal : fault_signals)
            sigaction(signal, &action, &former_actions[signal]);
    });
    ensure_fault_stack();
}

}  // namespace

void add_fault_handler(FaultHandler handler) {
    take_over_signals();
    for (std::atomic<FaultHandler>& slot : handlers) {
        FaultHandler found = nullptr;
        // On failure the exchange leaves the slot's occupant in found, so registering the same
        // handler twice takes one slot.
        if (slot.compare_exchange_strong(found, handler) || found == handler)
            return;
    }
    std::abort();  // the program has more kinds of handler than most_handlers
}

void set_last_fault_handler(void (*handler)(const Fault&)) {
    last_handler = handler;
    take_over_signals();
}

bool raise_trap(std::uint32_t) {
    const std::string status = read_text("/proc/self/status").value_or("");
    if (!status.contains("TracerPid:") || status.contains("TracerPid:\t0\n"))
        return false;
    raise(SIGTRAP);
    return true;
}

}  // namespace ks::platform
