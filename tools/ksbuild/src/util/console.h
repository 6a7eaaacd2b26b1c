// The tool's standard output, and the end of the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ks::util {

// The standard sink: one line, written out at once so that long commands show their progress.
void print_line(std::string_view line);

// One line through the output buffer, for reports of many lines.
void print_buffered_line(std::string_view line);

// Writes out the buffer. Fails if this or any earlier write failed.
Result<> flush_output();

Result<> print_report(const Result<std::vector<std::string>>& report);

// Writes text to standard error as it is (no "\r" added before a line feed on Windows).
void write_error(std::string_view text);

// Prints "ksbuild: " and the message on standard error, and ends the process with status 1.
[[noreturn]] void die(std::string_view message);

}  // namespace ks::util
