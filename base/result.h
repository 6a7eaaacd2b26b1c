// Errors as values: every operation that can fail returns a Result, whose error is the text a
// user will read.
#pragma once

#include <fmt/format.h>

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace ks {

template <class T = void>
using Result = std::expected<T, std::string>;

using Failure = std::unexpected<std::string>;

template <class... Args>
Failure fail(fmt::format_string<Args...> text, Args&&... args) {
    return Failure(fmt::format(text, std::forward<Args>(args)...));
}

// The system's own text for an error number.
inline Failure system_failure(int number = errno) {
    return Failure(std::generic_category().message(number));
}

// Puts "subject: " in front of an error, typically the path that it is about.
template <class T, class Subject>
Result<T> about(const Subject& subject, Result<T> result) {
    if (!result)
        return fail("{}: {}", subject, result.error());
    return result;
}

}  // namespace ks

// The value of a Result; on an error, returns that error from the calling function.
#define KS_TRY(...)                                            \
    ({                                                         \
        auto ks_tried = (__VA_ARGS__);                         \
        if (!ks_tried)                                         \
            return ::ks::Failure(std::move(ks_tried).error()); \
        *std::move(ks_tried);                                  \
    })
