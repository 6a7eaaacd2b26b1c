// What one output counts, and the lines that tell of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "services/audio/samples.h"

namespace ks::audio {

// Plain counters for one output, with no lock of their own, which the two methods format. The
// outer ones are totals and the ones in `window` cover a single period; `appended` and `released`
// exist in both, so mind which of the two is meant.
struct Statistics {
    std::uint64_t appended = 0;
    std::uint64_t released = 0;
    std::uint64_t refused = 0;
    std::uint64_t deepest_queue = 0;
    std::uint64_t seconds_with_sound = 0;
    std::uint64_t appends_to_empty_device = 0;

    std::uint64_t underruns = 0;
    std::chrono::nanoseconds underrun_total{};
    std::chrono::nanoseconds underrun_longest{};

    // Since the last periodic lines.
    struct Window {
        // The length of the window, by which window_lines divides `frames`.
        std::uint32_t seconds = 0;
        std::uint32_t appended = 0;
        std::uint32_t released = 0;
        std::uint32_t polls = 0;
        std::uint32_t empty_polls = 0;
        unsigned peak = 0;
        std::uint64_t frames = 0;
    } window;

    std::string window_lines(int index, Format format, unsigned second, unsigned queued) const;
    std::string exit_lines(int index, Format format, unsigned lead) const;
};

}  // namespace ks::audio
