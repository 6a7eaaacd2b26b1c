// "start,length[,more]" in seconds: how the samplers and profilers are told when to run.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ks::diagnostics {

using Seconds = std::chrono::duration<double>;
using Milliseconds = std::chrono::duration<double, std::milli>;

struct TimeWindow {
    std::chrono::nanoseconds start;
    std::chrono::nanoseconds length;
    std::string rest;  // what follows the second comma

    // Nothing unless both numbers are there and the length is above 0.
    static std::optional<TimeWindow> parse(const std::string& text);
};

}  // namespace ks::diagnostics
