// The game's threads, for start-up, reports and profilers. Each runs on a host thread of its own.
// Nothing here but os_pin_main_thread waits for a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "core/guest.h"
#include "platform/thread.h"

namespace ks::os {

struct GuestStack {
    core::GuestAddress base = 0;
    std::uint64_t size = 0;

    core::GuestAddress top() const { return align_down(base + size, 16); }
};

// The address that stands for the main thread's nn::os::ThreadType.
core::GuestAddress os_main_thread_object();

// The ThreadType of the calling thread; the main thread's on any thread the game did not start.
core::GuestAddress os_current_thread();

// Called on the guest main thread before the game runs. Records its stack and, under the console
// core model, moves it to core 0.
void os_pin_main_thread(GuestStack stack);

// How many threads the game has started, the main thread aside. The first 256 are listed.
std::size_t os_thread_count();
constexpr std::size_t listed_threads = 256;

struct ThreadInfo {
    Ctx* context;
    const char* name;                // "?" when it has none
    platform::ThreadId host_thread;  // 0 once it has finished
};

// The listed threads, in the order of their start.
std::optional<ThreadInfo> os_thread_info(std::size_t index);

// Null when no listed thread runs there.
const char* os_thread_name_by_tid(platform::ThreadId host_thread);

// Where each thread is now, for the time-limit report.
std::string os_threads_report();

// How the threads were started and changed, for every exit; empty when there is nothing to tell.
std::string os_thread_log_report();

}  // namespace ks::os
