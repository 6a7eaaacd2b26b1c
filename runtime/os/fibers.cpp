// The game's fibers. Each has a context and a host fiber of its own, and borrows the thread-local
// block of whichever thread switches to it.
#include "core/exit.h"
#include "core/guest_call.h"
#include "os/guest_thread.h"
#include "os/handlers.h"
#include "os/object_table.h"
#include "platform/fiber.h"

namespace ks::os {
namespace {

struct GuestFiber {
    GuestAddress address = 0;
    GuestTask task;
    std::unique_ptr<platform::Fiber> host;       // from InitializeFiber to FinalizeFiber
    alignas(platform::page_size) Ctx context{};  // see lifted/context.h
};

// Which fiber a host thread runs. Everything is put in order before a switch, because the code
// after one may find itself on another thread.
class ThreadFibers {
public:
    const GuestFiber* current() const { return current_; }

    // Null is the thread's own code.
    void switch_to(Ctx& from, GuestFiber* target) {
        if (!current_)
            own_context_ = &from;
        platform::Fiber& running = current_ ? *current_->host : own_stack_;
        Ctx* const context = target ? &target->context : own_context_;
        context->tpidr = from.tpidr;
        current_ = target;
        core::guest_exchange_current_ctx(context);
        hooks().hitch_set_thread_context(context);
        running.switch_to(target ? *target->host : own_stack_);
    }

private:
    GuestFiber* current_ = nullptr;
    Ctx* own_context_ = nullptr;
    platform::Fiber own_stack_;
};

thread_local ThreadFibers this_thread_fibers;

[[noreturn]] void trap_dead_fiber(const Ctx& c, GuestAddress address, const GuestTask& task) {
    core::buffered_printf(
        "\nSwitchToFiber(0x%llx) from %llx: no host fiber (entry %llx, stack %llx+%llx; %s)\n",
        address, c.x[core::link_register], task.entry, task.stack.base, task.stack.size,
        task.entry == 0 ? "never initialised at this address" : "initialised, then finalised");
    core::guest_trap("nn::os::SwitchToFiber to a fiber that has no host fiber",
                     core::guest_caller(c));
}

// Not inlined into a fiber's loop, which would keep the first thread's thread_local address.
[[gnu::noinline]] void switch_to_fiber(Ctx& c, GuestAddress address) {
    GuestFiber* target = address != 0 ? &os_object_find<GuestFiber>(address) : nullptr;
    if (target && !target->host)
        trap_dead_fiber(c, address, target->task);
    this_thread_fibers.switch_to(c, target);
}

// A fiber's function returns the fiber to go on with, and starts afresh at the next switch to it.
[[noreturn]] void os_fiber_entry(GuestFiber& fiber) {
    Ctx& c = fiber.context;
    for (;;) {
        c.x[0] = fiber.task.argument;
        c.x[core::stack_pointer] = fiber.task.stack.top();
        switch_to_fiber(c, core::guest_call(c, fiber.task.entry));
    }
}

// Its host stack is about to be freed, so it must not be the one we stand on.
GuestFiber& idle_fiber(const Ctx& c, GuestAddress address) {
    GuestFiber& fiber = os_object_find<GuestFiber>(address);
    if (&fiber == this_thread_fibers.current())
        core::guest_trap("nn::os: a fiber initialises or finalises itself", core::guest_caller(c));
    return fiber;
}

ResultCode initialize_fiber(Ctx& c, GuestAddress address, GuestAddress entry,
                            std::uint64_t argument, GuestStack stack) {
    GuestFiber& fiber = idle_fiber(c, address);
    constexpr std::size_t host_stack_committed = 1 << 20;
    auto host = platform::Fiber::create(
        host_stack_size, [&fiber] { os_fiber_entry(fiber); }, host_stack_committed);
    if (!host) {
        core::guest_trap("nn::os::InitializeFiber: no host fiber could be made: " + host.error(),
                         core::guest_caller(c));
    }
    fiber = {.address = address, .task = {entry, argument, stack}, .host = *std::move(host)};
    return ResultCode::success;
}

void finalize_fiber(Ctx& c, GuestAddress address) { idle_fiber(c, address).host.reset(); }

GuestAddress current_fiber() {
    const GuestFiber* fiber = this_thread_fibers.current();
    return fiber ? fiber->address : 0;
}

constexpr host_handler_entry handlers[] = {
    {"nn::os::InitializeFiber", handler<initialize_fiber>},
    {"nn::os::FinalizeFiber", handler<finalize_fiber>},
    {"nn::os::SwitchToFiber", handler<switch_to_fiber>},
    {"nn::os::GetCurrentFiber", handler<current_fiber>},
};

}  // namespace

core::HandlerTable fiber_handlers() { return handlers; }

}  // namespace ks::os
