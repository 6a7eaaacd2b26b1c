// The system's fibers, which keep the thread information block right: its stack limits, its
// exception chain and its fiber-local storage follow each switch. A fiber's rounding mode and
// exception masks are its own, as a thread's are: the system is asked to switch them, and they are
// also kept by hand, since Wine does not honour FIBER_FLAG_FLOAT_SWITCH.
#include "platform/fiber.h"

#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

constexpr DWORD fiber_flags = FIBER_FLAG_FLOAT_SWITCH;

// The controls of both floating-point units.
struct FloatControls {
    std::uint32_t sse = _mm_getcsr();
    std::uint16_t x87 = [] {
        std::uint16_t word;
        asm volatile("fnstcw %0" : "=m"(word));
        return word;
    }();

    void restore() const {
        _mm_setcsr(sse);
        asm volatile("fldcw %0" : : "m"(x87));
    }
};

// The thread's own stack becomes a fiber at its first switch, and stays one.
void* thread_fiber() {
    if (IsThreadAFiber())
        return GetCurrentFiber();
    return ConvertThreadToFiberEx(nullptr, fiber_flags);
}

}  // namespace

[[gnu::noinline]] std::unique_ptr<FiberData>& running_fiber_data() {
    thread_local std::unique_ptr<FiberData> data;
    return data;
}

Result<std::unique_ptr<Fiber>> Fiber::create(std::size_t stack_size,
                                             std::move_only_function<void()> body,
                                             std::size_t committed) {
    auto fiber = std::make_unique<Fiber>();
    fiber->body_ = std::move(body);
    fiber->context_ = CreateFiberEx(
        committed, stack_size, fiber_flags, [](void* self) { run(static_cast<Fiber*>(self)); },
        fiber.get());
    if (!fiber->context_)
        return windows::windows_failure();
    return fiber;
}

Fiber::~Fiber() {
    if (body_ && context_)
        DeleteFiber(context_);
}

void Fiber::switch_to(Fiber& target) {
    if (&target == this)
        return;
    if (!body_)  // the stack of whichever thread runs this now
        context_ = thread_fiber();
    data_ = std::exchange(running_fiber_data(), std::move(target.data_));
    announce_switch(target);
    const FloatControls own;
    SwitchToFiber(target.context_);
    own.restore();
}

void Fiber::run(Fiber* self) {
    self->body_();
    std::abort();
}

// No sanitizer follows fibers on this system: only who resumed whom is kept.
void Fiber::announce_switch(Fiber& target) { target.sanitizer_.resumed_by = this; }
void Fiber::announce_arrival() {}

}  // namespace ks::platform
