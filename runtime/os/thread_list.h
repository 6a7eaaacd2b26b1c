// What is remembered of the game's threads for the reports. Those may be written after a crash,
// so they read all of it without a lock.
#pragma once

#include <atomic>
#include <string_view>

#include "core/printf.h"
#include "os/threads.h"
#include "platform/virtual_memory.h"

namespace ks::os {

// One run of a guest thread. It stays until the process ends.
struct ThreadRun {
    alignas(platform::page_size) Ctx context{};  // see lifted/context.h
    std::atomic<const char*> name = nullptr;
    std::atomic<platform::ThreadId> host_thread = 0;  // 0 once it has finished
};

inline const char* printable_name(const char* name) { return name ? name : "?"; }

// A copy of the text that stays until the process ends; equal texts share one.
const char* keep_thread_name(std::string_view name);

// Counts the run, and lists it while there is room.
void list_thread_run(ThreadRun& run);

// Adds a line to the thread start log, while there is room.
void os_thread_log_write(std::string_view line);

template <class... Args>
void os_thread_log_printf(core::PrintfFormat<Args...> format, const Args&... arguments) {
    os_thread_log_write(core::string_printf<Args...>(format, arguments...));
}

}  // namespace ks::os
