// The guest as the host sees it: its address map, its registers and its thread-local block.
// Guest addresses are host addresses, so a handler uses a guest pointer as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lifted/context.h"

namespace ks::core {

using GuestAddress = std::uint64_t;

// Lifted functions and host handlers have the same shape.
using GuestFunction = void (*)(Ctx*);

constexpr GuestAddress image_base = 0x71'0000'0000;
constexpr GuestAddress import_stub_base = 0x73'0000'0000;
constexpr GuestAddress hostfn_base = 0x74'0000'0000;
constexpr GuestAddress sdk_image_base = 0x75'0000'0000;

constexpr std::uint64_t import_stub_size = 256;
constexpr std::uint64_t hostfn_size = 16;

template <class T = void>
T* guest_pointer(GuestAddress address) {
    return reinterpret_cast<T*>(address);
}

inline GuestAddress guest_address(const volatile void* pointer) {
    return reinterpret_cast<GuestAddress>(pointer);
}

// Indices into Ctx::x.
constexpr std::size_t indirect_result_register = 8;
constexpr std::size_t frame_pointer = 29;
constexpr std::size_t link_register = 30;
constexpr std::size_t stack_pointer = 31;

// The address of the call that entered the running handler.
inline GuestAddress guest_caller(const Ctx& c) {
    constexpr std::uint64_t instruction_size = 4;
    return c.x[link_register] - instruction_size;
}

// The block that Ctx::tpidr points to, and the two words of it that the host uses.
constexpr std::size_t thread_block_size = 0x10000;
constexpr std::size_t thread_block_errno = 0x1D8;
constexpr std::size_t thread_block_current_thread = 0x1F8;

// The errno of the guest's C library. Contexts without a thread-local block share one.
inline std::int32_t& guest_errno(const Ctx& c) {
    static std::int32_t shared;
    return c.tpidr != 0 ? *guest_pointer<std::int32_t>(c.tpidr + thread_block_errno) : shared;
}

}  // namespace ks::core
