// The switches of the movie library.
#pragma once

#include <cstdint>
#include <optional>

#include "base/files.h"

namespace ks::movie {

struct Settings {
    static Settings from_environment();

    bool enabled = true;
    bool log = false;
    bool audio_format_event = true;
    std::optional<Path> save_to{};              // where each opened movie is written
    std::optional<std::uint64_t> skip_after{};  // the samples after which every movie ends
    std::optional<std::uint64_t> fail_after{};  // the samples after which reading fails
};

}  // namespace ks::movie
