// printf formats for the host's messages, checked against their arguments at compile time.
// An integer of any type, a bool or an enum suits every integer conversion; %s takes any text or
// a path; %p takes any pointer.
#pragma once

#include <concepts>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace ks::core {
namespace printing {

// A path is held as a copy in UTF-8: Windows keeps paths in UTF-16.
using Value = std::variant<int, unsigned, long long, unsigned long long, double, std::string_view,
                           std::string, const void*>;

template <class T>
auto value_of(const T& argument) {
    if constexpr (std::is_enum_v<T>)
        return value_of(std::to_underlying(argument));
    else if constexpr (std::integral<T> && sizeof(T) <= sizeof(int))  // long too, on Windows
        return std::conditional_t<std::is_signed_v<decltype(+argument)>, int, unsigned>(argument);
    else if constexpr (std::integral<T>)
        return std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>{argument};
    else if constexpr (std::floating_point<T>)
        return double{argument};
    else if constexpr (std::same_as<T, std::filesystem::path>)
        return argument.string();
    else if constexpr (std::convertible_to<const T&, const char*>)
        return [](const char* text) { return std::string_view(text ? text : "(null)"); }(argument);
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<const void*>(argument);
    else
        return std::string_view(argument);
}

template <class T>
consteval std::string_view conversions_of() {
    using V = decltype(value_of(std::declval<const T&>()));
    return std::integral<V>         ? "diuxXoc"
           : std::floating_point<V> ? "fFeEgGaA"
           : std::is_pointer_v<V>   ? "p"
                                    : "s";
}

// Removes the next conversion, and all before it, from `format` and returns its letter, or 0.
consteval char take_conversion(std::string_view& format) {
    while (format.contains('%')) {
        const std::size_t end =
            format.find_first_not_of("-+ #.0123456789hlzjt", format.find('%') + 1);
        const char letter = format.at(end);
        format.remove_prefix(end + 1);
        if (letter != '%')
            return letter;
    }
    return 0;
}

// Not constexpr: reaching it is the compile error.
void format_does_not_match_arguments();

template <class... Args>
struct Format {
    consteval Format(const char* literal) : text(literal) {
        std::string_view rest = text;
        if (!(conversions_of<Args>().contains(take_conversion(rest)) && ...) ||
            take_conversion(rest) != 0)
            format_does_not_match_arguments();
    }

    std::string_view text;
};

std::string format_values(std::string_view format, std::initializer_list<Value> values);

}  // namespace printing

template <class... Args>
using PrintfFormat = printing::Format<std::type_identity_t<Args>...>;

template <class... Args>
std::string string_printf(PrintfFormat<Args...> format, const Args&... arguments) {
    return printing::format_values(format.text, {printing::value_of(arguments)...});
}

}  // namespace ks::core
