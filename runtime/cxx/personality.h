// What a function wants done when an exception passes through one of its calls, as its
// language-specific data area (LSDA) says.
#pragma once

#include <cstdint>

#include "cxx/exception_object.h"
#include "cxx/unwind_tables.h"

namespace ks::cxx {

struct frame_result {
    enum class Kind { nothing, cleanup, handler };

    Kind kind = Kind::nothing;
    core::GuestAddress landing_pad = 0;
    std::int64_t selector = 0;                // tells the pad which clause matched
    core::GuestAddress adjusted_pointer = 0;  // what that clause's variable is bound to
};

// `exception` is null for an object that the host did not allocate: only catch (...) takes that.
frame_result eh_personality(const Fde& function, core::GuestAddress call_address,
                            const eh_header* exception);

}  // namespace ks::cxx
