// Calls from the host into guest code.
//
// A guest exception leaves by longjmp, so hold no lock and no object with a destructor across
// these calls. The guest may also switch fibers and come back on another host thread.
#pragma once

#include <cstdint>

#include "core/abi.h"
#include "core/guest.h"

namespace ks::core {

// Runs the function at `address` on the registers as they are, and returns x0.
std::uint64_t guest_call(Ctx& c, GuestAddress address);

// The context that this host thread runs; null outside guest_call.
Ctx* guest_current_ctx();

// For code that switches contexts behind guest_call's back, as fibers do. Returns the former one.
Ctx* guest_exchange_current_ctx(Ctx* c);

namespace abi {

// What a handler may still need after it has called back into the guest.
class CallerState {
public:
    explicit CallerState(const Ctx& c)
        : link_(c.x[link_register]), stack_(c.x[stack_pointer]), function_(c.fn) {
        std::memcpy(integers_, c.x, sizeof integers_);
        std::memcpy(vectors_, c.v, sizeof vectors_);
    }

    void restore(Ctx& c) const {
        std::memcpy(c.x, integers_, sizeof integers_);
        std::memcpy(c.v, vectors_, sizeof vectors_);
        c.x[link_register] = link_;
        c.x[stack_pointer] = stack_;
        c.fn = function_;
    }

private:
    static constexpr std::size_t scratch_registers = 19;

    std::uint64_t integers_[scratch_registers];
    V128 vectors_[argument_registers];
    std::uint64_t link_, stack_, function_;
};

}  // namespace abi

// Calls a guest function with typed arguments and result (see abi.h), and then puts x0 to x18,
// v0 to v7, the link register, the stack pointer and Ctx::fn back as they were.
//
//     const int order = call_guest<int>(c, compare, left, right);
template <class R = void, class... Args>
R call_guest(Ctx& c, GuestAddress address, Args... arguments) {
    constexpr std::size_t stack_size = [] {
        abi::Layout layout;
        (layout.next<Args>(), ...);
        return layout.stack_size();
    }();
    const abi::CallerState caller(c);
    c.x[stack_pointer] -= stack_size;
    [[maybe_unused]] abi::Layout layout;
    (abi::write_argument(c, layout, arguments), ...);

    if constexpr (std::is_void_v<R>) {
        guest_call(c, address);
        caller.restore(c);
    } else {
        R result{};
        if constexpr (abi::ByAddress<R>)
            c.x[indirect_result_register] = guest_address(&result);
        guest_call(c, address);
        if constexpr (!abi::ByAddress<R>)
            result = abi::from_registers<R>(c, 0);
        caller.restore(c);
        return result;
    }
}

// The game's own allocator, for memory that the game will free or has allocated.
void* game_aligned_alloc(Ctx& c, std::size_t alignment, std::size_t size);
void game_free(Ctx& c, void* block);
void game_operator_delete(Ctx& c, void* object);

}  // namespace ks::core
