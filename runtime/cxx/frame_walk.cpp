/*
 * Steps from a guest frame to its caller by applying the function's unwind rules to a copy of the
 * saved registers. A walk starts with the registers taken from the running handler's context,
 * repeats the step while frames are wanted, and can end by writing the result back into a context.
 * Within a step, the caller's stack pointer is computed first, because the places of the saved
 * registers are given relative to it.
 */
#include "cxx/frame_walk.h"

#include <algorithm>

#include "base/bytes.h"
#include "cxx/cfi.h"
#include "cxx/readable.h"
#include "platform/virtual_memory.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using core::link_register;
using core::stack_pointer;
using Kind = RegisterRule::Kind;

bool is_saved_x(std::uint64_t number) {
    return number >= unwind_regs::first_saved_x && number <= link_register;
}

// Loads `value` if the rule says that it was saved. False if its place cannot be read.
bool reload(unwind_regs& caller, RegisterRule rule, std::uint64_t& value) {
    // For the other kinds of rule `value` stays as it is, which counts as success.
    if (rule.kind != Kind::saved_at_cfa_plus)
        return true;
    // The caller's stack pointer is the CFA, so it must be set before the first reload.
    const GuestAddress slot = caller.x[stack_pointer] + rule.value;
    // The subtraction is unsigned, so a slot below the page wraps to a huge number and fails the
    // test too. With 4096-byte pages, offset 4088 passes, while 4092 would run into the next page
    // and is checked.
    if (slot - caller.stack_page > platform::page_size - sizeof value) {
        if (!nncxxrt_is_readable(slot, sizeof value))
            return false;
        caller.stack_page = align_down(slot, platform::page_size);
    }
    value = load<std::uint64_t>(core::guest_pointer(slot));
    return true;
}

// Works on a copy that replaces `regs` only at the end, so a failed reload leaves the frame
// unchanged. The CFA can be based only on the stack pointer or a register that survives calls,
// since the others are not tracked.
bool apply_row(const cfi_row& row, std::uint64_t return_register, unwind_regs& regs) {
    if (!is_saved_x(row.cfa_register) && row.cfa_register != stack_pointer)
        return false;
    unwind_regs caller = regs;
    caller.x[stack_pointer] = regs.x[row.cfa_register] + row.cfa_offset;
    for (std::size_t i = regs.first_saved_x; i <= link_register; ++i) {
        const RegisterRule rule = row.rules[i];
        // Reads the frame's own registers, not the copy, where an earlier turn of the loop may
        // already have replaced the source.
        if (rule.kind == Kind::in_register && is_saved_x(rule.value))
            caller.x[i] = regs.x[rule.value];
        if (!reload(caller, rule, caller.x[i]))
            return false;
    }
    for (std::size_t i = 0; i < regs.d.size(); ++i) {
        if (!reload(caller, row.rules[dwarf_v0 + regs.first_saved_d + i], caller.d[i]))
            return false;
    }
    // A return register outside the array falls back to the link register.
    caller.pc = caller.x[return_register < regs.x.size() ? return_register : link_register];
    regs = caller;
    return true;
}

}  // namespace

unwind_regs unwind_regs::of_caller(const Ctx& c) {
    // The caller has just stored its own return address above the stack pointer.
    unwind_regs regs{.pc = c.x[link_register],
                     .stack_page = align_down(c.x[stack_pointer], platform::page_size)};
    std::ranges::copy(c.x, regs.x.begin());
    // Only the low 64 bits of v8 to v15 survive a call under the AArch64 calling convention.
    for (std::size_t i = 0; i < regs.d.size(); ++i)
        regs.d[i] = c.v[first_saved_d + i].d[0];
    return regs;
}

void unwind_regs::write_to(Ctx& c) const {
    // The end pointer is exclusive, so the link register is not copied.
    std::copy(&x[first_saved_x], &x[link_register], &c.x[first_saved_x]);
    c.x[stack_pointer] = x[stack_pointer];
    for (std::size_t i = 0; i < d.size(); ++i)
        c.v[first_saved_d + i] = {.d = {d[i], 0}};
}

// A return address may already lie past the function or in the next row of rules, so both lookups
// step back into the call. For a return to 0x1004 they use 0x1000 and 0x1003.
std::expected<Fde, UnwindFailure> unwind_step_frame(unwind_regs& regs) {
    const auto fde = unwind_find_fde(regs.call_address());
    if (!fde)
        return fde;
    const std::optional<cfi_row> row = unwind_run_cfi(*fde, regs.pc - 1);
    if (!row || !apply_row(*row, fde->common.return_register, regs))
        return std::unexpected(cfi_not_understood);
    return fde;
}

}  // namespace ks::cxx
