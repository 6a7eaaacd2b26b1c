#include "platform/fiber.h"

#include <sys/mman.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/bytes.h"

#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#elif __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#endif

// ks_switch_stack(save, resume) pushes what the System V ABI has a callee preserve, stores the
// stack pointer in *save, and pops the same from the stack `resume`. A new fiber "returns" into
// ks_enter_fiber, whose undefined return address ends every walk of that stack.
asm(R"(
    .pushsection .text
    .p2align 4
    .type ks_switch_stack, @function
ks_switch_stack:
    .cfi_startproc
    .irp register, rbp, rbx, r12, r13, r14, r15
    push %\register
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %\register, 0
    .endr
    sub $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    mov %rsp, (%rdi)
    mov %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    add $8, %rsp
    .cfi_adjust_cfa_offset -8
    .irp register, r15, r14, r13, r12, rbx, rbp
    pop %\register
    .cfi_adjust_cfa_offset -8
    .cfi_restore %\register
    .endr
    ret
    .cfi_endproc
    .size ks_switch_stack, . - ks_switch_stack

    .type ks_enter_fiber, @function
ks_enter_fiber:
    .cfi_startproc
    .cfi_undefined %rip
    mov %r12, %rdi
    call *%rbx
    ud2
    .cfi_endproc
    .size ks_enter_fiber, . - ks_enter_fiber
    .popsection
)");

extern "C" {
[[gnu::visibility("hidden")]] void ks_switch_stack(void** save, void* resume);
[[gnu::visibility("hidden")]] void ks_enter_fiber();
}

namespace ks::platform {
namespace {

constexpr std::size_t stack_guard_size = 64 << 10;

// What ks_switch_stack pops, as a fiber that has not run yet needs it.
struct FirstFrame {
    std::uint32_t sse_control = _mm_getcsr();
    std::uint32_t x87_control = 0x37F;  // as at process start
    std::uint64_t r15_r14_r13[3] = {};
    Fiber* r12_argument;
    void (*rbx_function)(Fiber*);
    std::uint64_t rbp = 0;
    void (*return_address)() = ks_enter_fiber;
};

}  // namespace

[[gnu::noinline]] std::unique_ptr<FiberData>& running_fiber_data() {
    thread_local std::unique_ptr<FiberData> data;
    return data;
}

Result<std::unique_ptr<Fiber>> Fiber::create(std::size_t stack_size,
                                             std::move_only_function<void()> body, std::size_t) {
    stack_size = align_up(stack_size, page_size);
    auto fiber = std::make_unique<Fiber>();
    fiber->stack_ = KS_TRY(Mapping::reserve(stack_guard_size + stack_size));
    KS_TRY(commit(fiber->stack_.address() + stack_guard_size, stack_size));
    // A game may have hundreds of fibers, each of which uses a few pages only.
    madvise(fiber->stack_.data(), fiber->stack_.size(), MADV_NOHUGEPAGE);
    fiber->body_ = std::move(body);

    std::uint8_t* bottom = fiber->stack_.data() + stack_guard_size;
    fiber->context_ = new (bottom + stack_size - sizeof(FirstFrame))
        FirstFrame{.r12_argument = fiber.get(), .rbx_function = run};
    fiber->sanitizer_ = {.stack_bottom = bottom, .stack_size = stack_size};
#if __has_feature(thread_sanitizer)
    fiber->sanitizer_.handle = __tsan_create_fiber(0);
#endif
    return fiber;
}

Fiber::~Fiber() {
    if (!body_)
        return;
#if __has_feature(address_sanitizer)
    const auto* top = stack_.data() + stack_.size();
    __asan_unpoison_memory_region(context_, top - static_cast<std::uint8_t*>(context_));
#elif __has_feature(thread_sanitizer)
    __tsan_destroy_fiber(sanitizer_.handle);
#endif
}

void Fiber::switch_to(Fiber& target) {
    if (&target == this)
        return;
    void* resume = target.context_;
    data_ = std::exchange(running_fiber_data(), std::move(target.data_));
    announce_switch(target);
    ks_switch_stack(&context_, resume);
    announce_arrival();
}

void Fiber::run(Fiber* self) {
    self->announce_arrival();
    self->body_();
    std::abort();
}

// Inlined because ThreadSanitizer would book this function's return to the other fiber.
[[gnu::always_inline]] void Fiber::announce_switch([[maybe_unused]] Fiber& target) {
#if __has_feature(address_sanitizer)
    target.sanitizer_.resumed_by = this;
    __sanitizer_start_switch_fiber(&sanitizer_.handle, target.sanitizer_.stack_bottom,
                                   target.sanitizer_.stack_size);
#elif __has_feature(thread_sanitizer)
    sanitizer_.handle = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(target.sanitizer_.handle, 0);
#endif
}

void Fiber::announce_arrival() {
#if __has_feature(address_sanitizer)
    auto& previous = sanitizer_.resumed_by->sanitizer_;
    __sanitizer_finish_switch_fiber(sanitizer_.handle, &previous.stack_bottom,
                                    &previous.stack_size);
#endif
}

}  // namespace ks::platform
