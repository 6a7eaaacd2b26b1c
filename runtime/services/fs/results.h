// The results of nn::fs, and operations that end in a value or in one of them.
#pragma once

#include <expected>

#include "base/result.h"
#include "core/result_code.h"

namespace ks::fs {

using core::ResultCode;

template <class T = void>
using Outcome = std::expected<T, ResultCode>;

constexpr std::unexpected<ResultCode> refusal(std::uint32_t description) {
    constexpr std::uint32_t file_system_module = 2;
    return std::unexpected(core::result_code(file_system_module, description));
}

constexpr auto path_not_found = refusal(1);
constexpr auto path_exists = refusal(2);
constexpr auto directory_not_empty = refusal(7);
constexpr auto mount_name_exists = refusal(60);
constexpr auto host_failure = refusal(500);  // also for a handle that is not open
constexpr auto no_save_data = refusal(1002);
constexpr auto out_of_range = refusal(3005);
constexpr auto append_not_allowed = refusal(6201);
constexpr auto write_not_allowed = refusal(6203);
constexpr auto read_only_mount = refusal(6400);
constexpr auto writer_still_open = refusal(6457);
constexpr auto not_mounted = refusal(6905);

template <class T>
ResultCode code_of(const Outcome<T>& outcome) {
    return outcome ? ResultCode::success : outcome.error();
}

// The guest cannot be told why the host failed.
template <class T>
Outcome<T> on_host(Result<T> result) {
    if (!result)
        return host_failure;
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return *std::move(result);
}

}  // namespace ks::fs

// KS_TRY for an Outcome.
#define FS_TRY(...)                                   \
    ({                                                \
        auto fs_tried = (__VA_ARGS__);                \
        if (!fs_tried)                                \
            return std::unexpected(fs_tried.error()); \
        *std::move(fs_tried);                         \
    })
