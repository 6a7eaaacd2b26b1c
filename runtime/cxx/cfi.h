// DWARF call-frame instructions: where a function keeps its caller's registers at some address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "cxx/unwind_tables.h"

namespace ks::cxx {

// DWARF numbers x0 to x30 and sp as Ctx::x does, and the vector registers from here.
constexpr std::size_t dwarf_v0 = 64;

struct RegisterRule {
    enum class Kind : std::uint8_t { unchanged, saved_at_cfa_plus, undefined, in_register };

    Kind kind;
    std::int32_t value;
};

// The canonical frame address (CFA) is the stack pointer as it was when the function was entered.
struct cfi_row {
    std::uint64_t cfa_register;
    std::int64_t cfa_offset;
    std::array<RegisterRule, 96> rules;
};

// The rules in force at `address`; nothing if an instruction on the way there is not supported.
std::optional<cfi_row> unwind_run_cfi(const Fde& fde, core::GuestAddress address);

}  // namespace ks::cxx
