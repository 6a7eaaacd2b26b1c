// Data breakpoints live in the debug registers of each thread. Those of a running thread are
// written while it is suspended; the calling thread has a helper do it, since a thread cannot
// suspend itself. Threads that Thread::start makes later are given the same registers first.
#include "platform/watchpoints.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/faults.h"
#include "platform/windows/watchpoint_registers.h"
#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

// The fields of slot n in the control register DR7.
constexpr unsigned enable_bit(unsigned slot) { return 2 * slot; }
constexpr unsigned access_shift(unsigned slot) { return 16 + 4 * slot; }
constexpr unsigned length_shift(unsigned slot) { return 18 + 4 * slot; }
constexpr DWORD64 access_writes = 0b01;
constexpr DWORD64 access_reads_and_writes = 0b11;

DWORD64 length_code(unsigned size) {
    switch (size) {
    case 1: return 0b00;
    case 2: return 0b01;
    case 4: return 0b11;
    default: return 0b10;  // 8
    }
}

class Slots {
public:
    static Slots& instance() {
        [[clang::no_destroy]] static Slots slots;
        return slots;
    }

    // The slot that holds `watchpoint`, taken now if it is new; nothing when all are taken.
    std::optional<unsigned> slot_for(const Watchpoint& watchpoint) {
        const std::scoped_lock lock(mutex_);
        for (unsigned slot = 0; slot < watchpoint_slots; ++slot)
            if (used_[slot] && watchpoints_[slot].address == watchpoint.address)
                return slot;
        for (unsigned slot = 0; slot < watchpoint_slots; ++slot)
            if (!used_[slot]) {
                used_[slot] = true;
                watchpoints_[slot] = watchpoint;
                return slot;
            }
        return std::nullopt;
    }

    void apply(CONTEXT& context) const {
        const std::scoped_lock lock(mutex_);
        DWORD64* addresses[] = {&context.Dr0, &context.Dr1, &context.Dr2, &context.Dr3};
        for (unsigned slot = 0; slot < watchpoint_slots; ++slot) {
            if (!used_[slot])
                continue;
            const Watchpoint& watchpoint = watchpoints_[slot];
            *addresses[slot] = watchpoint.address;
            context.Dr7 &= ~(DWORD64{0b1111} << access_shift(slot));
            context.Dr7 |= DWORD64{1} << enable_bit(slot);
            context.Dr7 |= (watchpoint.reads_too ? access_reads_and_writes : access_writes)
                           << access_shift(slot);
            context.Dr7 |= length_code(watchpoint.size) << length_shift(slot);
        }
    }

    // Gives back a slot and clears its fields in `context`.
    void release(unsigned slot, CONTEXT& context) {
        const std::scoped_lock lock(mutex_);
        used_[slot] = false;
        DWORD64* addresses[] = {&context.Dr0, &context.Dr1, &context.Dr2, &context.Dr3};
        *addresses[slot] = 0;
        context.Dr7 &= ~(DWORD64{0b11} << enable_bit(slot));
        context.Dr7 &= ~(DWORD64{0b1111} << access_shift(slot));
    }

    bool any() const {
        const std::scoped_lock lock(mutex_);
        return std::ranges::find(used_, true) != used_.end();
    }

private:
    mutable std::mutex mutex_;
    std::array<bool, watchpoint_slots> used_{};
    std::array<Watchpoint, watchpoint_slots> watchpoints_{};
};

// Writes the registers of a suspended thread, and reads them back: a system may take the write and
// keep nothing. A slot that is `released` is given back and cleared in this thread.
Result<> write_registers(HANDLE thread, std::optional<unsigned> released = std::nullopt) {
    CONTEXT context{.ContextFlags = CONTEXT_DEBUG_REGISTERS};
    if (!GetThreadContext(thread, &context))
        return windows::windows_failure();
    if (released)
        Slots::instance().release(*released, context);
    Slots::instance().apply(context);
    const DWORD64 wanted = context.Dr7;
    context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
    if (!SetThreadContext(thread, &context))
        return windows::windows_failure();
    CONTEXT kept{.ContextFlags = CONTEXT_DEBUG_REGISTERS};
    if (!GetThreadContext(thread, &kept) || kept.Dr7 != wanted)
        return fail("this system keeps no debug registers for its threads");
    return {};
}

Result<> write_registers_of(ThreadId thread, std::optional<unsigned> released = std::nullopt) {
    constexpr DWORD access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT;
    const windows::Handle handle(OpenThread(access, FALSE, thread));
    if (!handle)
        return windows::windows_failure();
    if (SuspendThread(handle.get()) == static_cast<DWORD>(-1))
        return windows::windows_failure();
    const Result<> written = write_registers(handle.get(), released);
    ResumeThread(handle.get());
    return written;
}

// Writes the registers of `thread`, which may be the calling thread: a thread cannot suspend
// itself, so a helper writes them then.
Result<> write_registers_of_any(ThreadId thread, std::optional<unsigned> released = std::nullopt) {
    if (thread != current_thread_id())
        return write_registers_of(thread, released);
    Result<> written;
    std::thread([&] { written = write_registers_of(thread, released); }).join();
    return written;
}

// A breakpoint that this thread sets on its own variable, and then writes to. Its slot is given
// back afterwards, so that the watches that follow start at the first register.
constinit std::atomic<std::uintptr_t> probe_address = 0;
constinit std::atomic<bool> probe_hit = false;

Result<> try_a_breakpoint() {
    add_fault_handler([](const Fault& fault) {
        if (fault.kind != Fault::Kind::watchpoint || fault.address != probe_address)
            return false;
        probe_hit = true;
        return true;
    });
    static volatile std::uint64_t probe = 0;
    probe_address = reinterpret_cast<std::uintptr_t>(&probe);
    const std::optional<unsigned> slot =
        Slots::instance().slot_for({probe_address, sizeof probe, false});
    if (!slot)
        return fail("all {} debug registers are taken", watchpoint_slots);
    const Result<> written = write_registers_of_any(current_thread_id());
    if (written)
        probe = 1;
    const Result<> released = write_registers_of_any(current_thread_id(), slot);
    KS_TRY(written);
    KS_TRY(released);
    if (!probe_hit)
        return fail("this machine does not trigger them");
    return {};
}

}  // namespace

Result<> set_watchpoint_now(ThreadId thread, const Watchpoint& watchpoint) {
    if (!Slots::instance().slot_for(watchpoint))
        return fail("all {} debug registers are taken", watchpoint_slots);
    return write_registers_of_any(thread);
}

void give_watchpoints(void* suspended_thread) {
    if (Slots::instance().any())
        std::ignore = write_registers(static_cast<HANDLE>(suspended_thread));
}

Result<> set_watchpoint(ThreadId thread, const Watchpoint& watchpoint) {
    static const Result<> available = try_a_breakpoint();
    KS_TRY(available);
    return set_watchpoint_now(thread, watchpoint);
}

}  // namespace ks::platform
