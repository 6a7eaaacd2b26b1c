// The reading position in a call's variadic arguments, laid out as AArch64's va_list.
#pragma once

#include "core/abi.h"

namespace ks::libc {

class guest_va_cursor {
public:
    // Behind the named arguments, all integers or pointers, of the running call. The context's
    // registers serve as the two save areas.
    guest_va_cursor(const Ctx& c, int named_arguments)
        : stack_(c.x[core::stack_pointer]),
          general_top_(core::guest_address(&c.x[registers])),
          vector_top_(core::guest_address(&c.v[registers])),
          general_offset_((named_arguments - registers) * general_slot),
          vector_offset_(-registers * vector_slot) {}

    // An integer, a pointer, a double, or a long double as __float128.
    template <class T>
    T next() {
        constexpr bool real = std::same_as<T, double> || std::same_as<T, __float128>;
        std::int32_t& offset = real ? vector_offset_ : general_offset_;
        core::GuestAddress place = (real ? vector_top_ : general_top_) + offset;
        if (offset < 0) {
            offset += real ? vector_slot : general_slot;
        } else {
            const std::size_t slot = std::max(sizeof(T), core::abi::word_size);
            place = align_up(stack_, slot);
            stack_ = place + slot;
        }
        return core::abi::from_memory<T>(core::guest_pointer(place));
    }

private:
    static constexpr int registers = core::abi::argument_registers;
    static constexpr int general_slot = core::abi::word_size;
    static constexpr int vector_slot = sizeof(V128);

    core::GuestAddress stack_, general_top_, vector_top_;
    std::int32_t general_offset_, vector_offset_;  // from the top; negative while registers remain
};

static_assert(sizeof(guest_va_cursor) == 32);

}  // namespace ks::libc
