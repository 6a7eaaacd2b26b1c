// Calls from one handler to another, which may be the host's or lifted SDK code.
#pragma once

#include "core/guest_call.h"

namespace ks::core {

// As call_guest, for what handler_lookup returns. Arguments and result must fit in registers.
template <class R = std::uint64_t, class... Args>
R call_handler(Ctx& c, GuestFunction function, Args... arguments) {
    static_assert(sizeof...(Args) <= abi::argument_registers);
    const abi::CallerState caller(c);
    [[maybe_unused]] abi::Layout layout;
    (abi::write_argument(c, layout, arguments), ...);
    function(&c);
    const R result = abi::from_registers<R>(c, 0);
    caller.restore(c);
    return result;
}

}  // namespace ks::core
