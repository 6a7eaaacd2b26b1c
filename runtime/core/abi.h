// Where the AArch64 procedure call standard puts arguments and results, for C++ types. This is
// the one place that knows it: `handler<f>` and `call_guest` are built on it.
//
//   integers, bool, enums, pointers, references   x0 to x7, then the stack; results in x0
//   float, double, V128                           v0 to v7, then the stack; results in v0
//   structs of up to 16 bytes                     one or two x registers
//   larger structs                                by address; results where x8 points
//   structs of one to four floats or doubles      a v register for each, if the struct says
//                                                 `using FloatMember = float;` (or double)
//
// Signed integers are written sign-extended, and a float clears the rest of its register.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/bytes.h"
#include "core/guest.h"

namespace ks::core {
namespace abi {

constexpr std::size_t argument_registers = 8;
constexpr std::size_t word_size = 8;
constexpr std::size_t stack_alignment = 16;

template <class T>
concept OneVector = std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, V128>;

template <class T>
concept InVectors = OneVector<T> || requires { typename T::FloatMember; };

template <class T>
concept ByAddress = !InVectors<T> && sizeof(T) > 2 * word_size;

// The bytes of a value that go into each of its registers.
template <class T>
constexpr std::size_t piece_size = [] {
    if constexpr (OneVector<T>)
        return sizeof(T);
    else if constexpr (InVectors<T>)
        return sizeof(typename T::FloatMember);
    else
        return word_size;
}();

template <class T>
constexpr std::size_t register_count = divide_up(sizeof(T), piece_size<T>);

// A scalar as the 64 bits of its register.
template <class T>
constexpr std::uint64_t widened(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::uint64_t>(value);
    else if constexpr (std::is_null_pointer_v<T>)
        return 0;
    else
        return static_cast<std::uint64_t>(value);
}

template <class T>
T from_memory(const void* from) {
    static_assert(std::is_trivially_copyable_v<T>, "the guest passes plain values only");
    if constexpr (std::same_as<T, bool>) {
        return load<std::uint8_t>(from) != 0;
    } else {
        std::array<std::uint8_t, sizeof(T)> bytes;
        std::memcpy(bytes.data(), from, sizeof(T));
        return std::bit_cast<T>(bytes);
    }
}

template <class T>
T from_registers(const Ctx& c, std::size_t first) {
    if constexpr (InVectors<T>) {
        std::uint8_t bytes[sizeof(T)];
        for (std::size_t i = 0; i < register_count<T>; ++i)
            std::memcpy(bytes + i * piece_size<T>, &c.v[first + i], piece_size<T>);
        return from_memory<T>(bytes);
    } else {
        return from_memory<T>(&c.x[first]);
    }
}

template <class T>
void to_registers(Ctx& c, std::size_t first, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "the guest takes plain values only");
    if constexpr (InVectors<T>) {
        for (std::size_t i = 0; i < register_count<T>; ++i) {
            V128 whole{};
            std::memcpy(&whole, record_bytes(value).data() + i * piece_size<T>, piece_size<T>);
            c.v[first + i] = whole;
        }
    } else if constexpr (std::is_scalar_v<T>) {
        c.x[first] = widened(value);
    } else {
        c.x[first + register_count<T> - 1] = 0;
        std::memcpy(&c.x[first], &value, sizeof(T));
    }
}

struct Place {
    bool on_stack;
    std::size_t at;  // the first register, or the offset from the stack pointer
};

// Hands out the places of a call's arguments, from left to right.
class Layout {
public:
    template <class T>
    constexpr Place next() {
        if constexpr (ByAddress<T>) {
            return next<const T*>();
        } else {
            std::size_t& used = InVectors<T> ? vectors_ : integers_;
            const std::size_t first =
                !InVectors<T> && alignof(T) > word_size ? align_up(used, 2) : used;
            // A value is never split, and once one is on the stack those of its kind follow it.
            used = first + register_count<T>;
            if (used <= argument_registers)
                return {.on_stack = false, .at = first};
            const std::size_t offset = align_up(stack_, std::max(alignof(T), word_size));
            stack_ = offset + sizeof(T);
            return {.on_stack = true, .at = offset};
        }
    }

    constexpr std::size_t stack_size() const { return align_up(stack_, stack_alignment); }

private:
    std::size_t integers_ = 0;
    std::size_t vectors_ = 0;
    std::size_t stack_ = 0;
};

// A value that is passed by address is not copied, so it must outlive the call.
template <class T>
void write_argument(Ctx& c, Layout& layout, const T& value) {
    if constexpr (ByAddress<T>)
        write_argument(c, layout, &value);
    else if (const Place place = layout.next<T>(); place.on_stack)
        std::memcpy(guest_pointer(c.x[stack_pointer] + place.at), &value, sizeof(T));
    else
        to_registers(c, place.at, value);
}

}  // namespace abi

// Reads the arguments of the running call one after another. As a handler's last parameter it
// stands for the "..." of a variadic function, whose floats arrive as doubles.
class Arguments {
public:
    explicit Arguments(const Ctx& c) : c_(&c) {}

    template <class T>
    T next() {
        if constexpr (std::is_reference_v<T>)
            return *next<std::remove_reference_t<T>*>();
        else if constexpr (abi::ByAddress<T>)
            return abi::from_memory<T>(next<const void*>());
        else if (const abi::Place place = layout_.next<T>(); place.on_stack)
            return abi::from_memory<T>(guest_pointer(c_->x[stack_pointer] + place.at));
        else
            return abi::from_registers<T>(*c_, place.at);
    }

private:
    const Ctx* c_;
    abi::Layout layout_;
};

// A handler's parameter for a result that it builds in place, where x8 points: the guest returns
// a class with a destructor that way, however small it is.
template <class T>
struct IndirectResult {
    T* object;
};

}  // namespace ks::core
