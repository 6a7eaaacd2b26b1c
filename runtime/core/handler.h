// Handlers: the host functions that answer the game's calls, and the tables that name them.
//
//     bool timed_wait_event(GuestAddress event, TimeSpan limit);
//     ResultCode open_file(Ctx& c, FileHandle* opened, const char* path, int mode);
//
//     constexpr host_handler_entry handlers[] = {
//         {"nn::os::TimedWaitEvent", handler<timed_wait_event>},
//         {"nn::fs::OpenFile(nn::fs::FileHandle*, char const*, int)", handler<open_file>},
//         {"_ZN2nn2oe10InitializeEv", does_nothing},
//         {"pthread_mutexattr_init", returns<0>},
//     };
#pragma once

#include <optional>
#include <span>
#include <tuple>

#include "core/abi.h"
#include "core/guest.h"

namespace ks::core {

struct Handler {
    // What a handler declares itself to be. The audit counts all but the real ones as fakes.
    enum class Kind { real, empty, constant };

    constexpr Handler() = default;

    // A function that reads and writes the registers itself is a handler as it is.
    constexpr Handler(GuestFunction function, Kind kind = Kind::real,
                      std::optional<std::uint64_t> x0 = std::nullopt)
        : function(function), kind(kind), x0(x0) {}

    GuestFunction function = nullptr;
    Kind kind = Kind::real;
    std::optional<std::uint64_t> x0;  // of a constant handler that returns an integer
};

// A row names its import in one of these ways, in which blanks do not count:
//   - the symbol itself, mangled or plain C;
//   - the qualified C++ name, with its template arguments: every overload, and for a constructor
//     or destructor every variant (name the deleting destructor by its symbol, in a later row);
//   - that name and its parameter list as c++filt prints it, and " const" if it matters.
struct host_handler_entry {
    const char* name;
    Handler handler;
};

using HandlerTable = std::span<const host_handler_entry>;

namespace abi {

template <class T>
constexpr bool is_indirect_result = false;
template <class T>
constexpr bool is_indirect_result<IndirectResult<T>> = true;

template <class T>
T parameter(Ctx& c, Arguments& arguments) {
    if constexpr (std::same_as<T, Ctx&> || std::same_as<T, const Ctx&>)
        return c;
    else if constexpr (std::same_as<T, Arguments>)
        return arguments;
    else if constexpr (is_indirect_result<T>)
        return {static_cast<decltype(T::object)>(guest_pointer(c.x[indirect_result_register]))};
    else
        return arguments.next<T>();
}

template <class R, class... Parameters>
[[gnu::always_inline]] inline void serve(Ctx& c, R (*function)(Parameters...)) {
    static_assert(!(std::same_as<Parameters, Ctx*> || ...), "a typed handler takes Ctx&");
    [[maybe_unused]] Arguments arguments(c);
    // Braces evaluate from left to right, which a function call does not.
    const std::tuple<Parameters...> values{parameter<Parameters>(c, arguments)...};

    if constexpr (std::is_void_v<R>) {
        std::apply(function, values);
    } else if constexpr (std::is_reference_v<R>) {
        to_registers(c, 0, &std::apply(function, values));
    } else if constexpr (ByAddress<R>) {
        void* const place = guest_pointer(c.x[indirect_result_register]);
        store(place, std::apply(function, values));
    } else {
        to_registers(c, 0, std::apply(function, values));
    }
}

template <auto function>
void adapted(Ctx* c) {
    serve(*c, +function);
}

template <auto value>
void constant(Ctx* c) {
    to_registers(*c, 0, auto(value));
}

inline void nothing(Ctx*) {}

}  // namespace abi

// A function (or a lambda without captures) as a handler. Its parameters and result are those of
// the guest's function, placed as abi.h says; a `Ctx&` in front takes no register and receives
// the caller's context. A function that returns void leaves x0 alone.
template <auto function>
constexpr Handler handler{abi::adapted<function>};

// A handler that does nothing at all.
constexpr Handler does_nothing{abi::nothing, Handler::Kind::empty};

// A handler that only returns `value`: an integer, bool, enum, float or double.
template <auto value>
constexpr Handler returns = [] {
    if constexpr (abi::InVectors<decltype(value)>)
        return Handler(abi::constant<value>, Handler::Kind::constant);
    else
        return Handler(abi::constant<value>, Handler::Kind::constant, abi::widened(value));
}();

}  // namespace ks::core
