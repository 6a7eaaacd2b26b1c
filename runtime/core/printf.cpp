/*
 * Copies each value into fmt's run-time argument list as the plain type that its variant holds,
 * then formats the list in printf style.
 */
#include "core/printf.h"

#include <fmt/args.h>
#include <fmt/printf.h>

namespace ks::core::printing {

std::string format_values(std::string_view format, std::initializer_list<Value> values) {
    fmt::dynamic_format_arg_store<fmt::printf_context> arguments;
    for (const Value& value : values)
        std::visit([&](auto plain) { arguments.push_back(plain); }, value);
    return fmt::vsprintf(format, fmt::printf_args(arguments));
}

}  // namespace ks::core::printing
