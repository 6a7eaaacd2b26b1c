// Walking the guest's stack outwards, a frame at a time, on a copy of the registers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "cxx/unwind_tables.h"

namespace ks::cxx {

// The registers that survive a call, as one frame will find them when its call returns.
struct unwind_regs {
    static constexpr std::size_t first_saved_x = 19;
    static constexpr std::size_t first_saved_d = 8;

    // Those of the function that called the running handler.
    static unwind_regs of_caller(const Ctx& c);

    // Makes them the context's. The link register keeps its value.
    void write_to(Ctx& c) const;

    core::GuestAddress call_address() const { return pc - sizeof(std::uint32_t); }

    std::array<std::uint64_t, 32> x;  // numbered as Ctx::x
    std::array<std::uint64_t, 8> d;
    core::GuestAddress pc;

    // Known to be readable, which spares most steps a system call.
    core::GuestAddress stack_page;
};

// Turns a frame's registers into its caller's, whose stack pointer is the frame's CFA. Returns the
// record of the frame that was left. A failure changes nothing.
std::expected<Fde, UnwindFailure> unwind_step_frame(unwind_regs& regs);

}  // namespace ks::cxx
