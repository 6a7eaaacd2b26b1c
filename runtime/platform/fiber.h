// Fibers: stacks that a thread switches between by hand, without a system call.
//
// A suspended fiber may be resumed by another thread, while compilers assume that the address of a
// thread_local stays the same within a function. Code around a switch therefore reaches its
// thread_local variables only through calls that are not inlined.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/result.h"
#include "platform/virtual_memory.h"

namespace ks::platform {

// Fiber-local storage: one object for each fiber and each thread's own stack, destroyed with it.
// The guest's exception state is kept there.
struct FiberData {
    virtual ~FiberData() = default;
};

std::unique_ptr<FiberData>& running_fiber_data();

class Fiber {
public:
    // The calling thread's own stack, as a place to switch away from and back to.
    Fiber() = default;

    // A fiber that runs `body` when it is first switched to. The body must never return. Where the
    // system commits a stack's pages as it grows (Windows), the first `committed` bytes are
    // committed at once, 0 leaving it to the program's default.
    static Result<std::unique_ptr<Fiber>> create(std::size_t stack_size,
                                                 std::move_only_function<void()> body,
                                                 std::size_t committed = 0);

    Fiber(const Fiber&) = delete;

    // Frees the stack of a fiber that is not running; nothing on it is unwound.
    ~Fiber();

    // Suspends this fiber, which must be the running one, until something switches back to it.
    void switch_to(Fiber& target);

private:
    static void run(Fiber* self);
    void announce_switch(Fiber& target);
    void announce_arrival();

    void* context_ = nullptr;  // where it goes on: its saved stack pointer, or the system's fiber
    Mapping stack_;
    std::move_only_function<void()> body_;
    std::unique_ptr<FiberData> data_;  // while it is suspended

    // What the sanitizers must be told to follow a switch.
    struct {
        void* handle;
        const void* stack_bottom;
        std::size_t stack_size;
        Fiber* resumed_by;
    } sanitizer_{};
};

}  // namespace ks::platform
