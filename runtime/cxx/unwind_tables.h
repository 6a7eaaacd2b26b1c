// The guest images' .eh_frame tables: which record (FDE) describes the function at an address.
#pragma once

#include <cstdint>
#include <expected>

#include "core/guest.h"

namespace ks::cxx {

// Why a frame cannot be unwound.
using UnwindFailure = const char*;

inline constexpr UnwindFailure no_unwind_tables =
    "the call chain leaves the code with unwind tables (thread, fiber or host callback entry)";
inline constexpr UnwindFailure fde_not_understood = "FDE not understood";
inline constexpr UnwindFailure cfi_not_understood = "CFI of a frame not understood";

struct CfiInstructions {
    core::GuestAddress start = 0;
    core::GuestAddress end = 0;
};

// What the functions of one CIE share.
struct CommonFrameInfo {
    std::uint64_t code_alignment = 0;
    std::int64_t data_alignment = 0;
    std::uint64_t return_register = 0;
    CfiInstructions instructions;
};

struct Fde {
    core::GuestAddress function_start = 0;
    core::GuestAddress function_end = 0;
    core::GuestAddress lsda = 0;  // the function's table of call sites, or 0
    CommonFrameInfo common;
    CfiInstructions instructions;
};

// Finds a module's tables through its MOD0 header; false if it has none. All `span` bytes must
// stay readable until the process ends.
bool unwind_register_module(core::GuestAddress base, std::uint64_t span);

std::expected<Fde, UnwindFailure> unwind_find_fde(core::GuestAddress address);

}  // namespace ks::cxx
