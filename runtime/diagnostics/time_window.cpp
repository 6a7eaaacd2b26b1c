/*
 * Parses a run window and clamps its numbers before they become nanoseconds.
 */
#include "diagnostics/time_window.h"

#include <algorithm>
#include <cstdio>

namespace ks::diagnostics {
namespace {

std::chrono::nanoseconds span_of(double seconds) {
    // The cap of a year keeps the cast within 64 bits; a negative or NaN start becomes 0.
    constexpr double longest = Seconds(std::chrono::years(1)).count();
    return duration_cast<std::chrono::nanoseconds>(
        Seconds(seconds > 0 ? std::min(seconds, longest) : 0));
}

}  // namespace

std::optional<TimeWindow> TimeWindow::parse(const std::string& text) {
    double start = 0, length = 0;
    int end = 0;
    // %n does not count towards sscanf's result, so both numbers give 2.
    if (std::sscanf(text.c_str(), "%lf,%lf%n", &start, &length, &end) != 2 || !(length > 0))
        return std::nullopt;
    return TimeWindow{span_of(start), span_of(length),
                      text[end] == ',' ? text.substr(end + 1) : ""};
}

}  // namespace ks::diagnostics
