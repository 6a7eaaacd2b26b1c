// The host's two outputs, both safe from any thread: the console and the trace file.
#pragma once

#include <string_view>

#include "base/files.h"
#include "core/printf.h"

namespace ks::core {

// Writes to standard output: at once, or when this thread's outermost buffer block ends.
void console_write(std::string_view text);

template <class... Args>
void buffered_printf(PrintfFormat<Args...> format, const Args&... arguments) {
    console_write(string_printf<Args...>(format, arguments...));
}

// What a thread prints between these two reaches the console in one piece, up to 32 KB. They nest.
void stdout_buffer_begin();
void stdout_buffer_end();

// Writes out what this thread has buffered, whatever blocks are open.
void stdout_buffer_flush();

// Starts the trace in a new file. Tracing stays off if the file cannot be created.
void trace_open(const Path& path);
void trace_close();
bool trace_is_open();

// Writes straight through to the trace file, if one is open.
void trace_write(std::string_view text);

template <class... Args>
void trace_printf(PrintfFormat<Args...> format, const Args&... arguments) {
    if (trace_is_open())
        trace_write(string_printf<Args...>(format, arguments...));
}

}  // namespace ks::core
