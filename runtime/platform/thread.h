// Host threads with a chosen stack size, name, priority and processors. Priority and affinity are
// wishes: where the system refuses one, the thread runs on as it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ks::platform {

// The system's own number of a thread, as debuggers show it; never 0.
using ThreadId = std::uint32_t;

// Bit n stands for processor n.
using ProcessorMask = std::uint64_t;

enum class Priority { lowest, below_normal, normal, above_normal, highest, time_critical };

struct ThreadOptions {
    std::string name;
    std::size_t stack_size = 8 << 20;  // address space: only the pages used cost memory
    Priority priority = Priority::normal;
    ProcessorMask processors = 0;  // 0: all that the process may use
    bool steady_priority = false;  // see set_thread_priority_steady
};

// A running thread, waited for with the object unless it was detached. Each has a spare stack for
// fault handlers, so that the overflow of its own can still be reported.
class Thread {
public:
    // The options are in force before `body` begins.
    static Result<Thread> start(ThreadOptions options, std::move_only_function<void()> body);

    Thread();
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread other) noexcept;
    ~Thread();

    // 0 without a thread, as after join and detach.
    ThreadId id() const;

    void join();
    void detach();

    // Joins the thread if it ends within `limit`.
    bool join_for(std::chrono::nanoseconds limit);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// Makes no system call after a thread's first.
ThreadId current_thread_id();

// The process's first thread, which ran main.
ThreadId first_thread_id();

// Gives the calling thread the spare stack that every Thread has.
void ensure_fault_stack();

void set_thread_name(ThreadId thread, std::string_view name);
// As the system keeps it, cut to its length; empty for a thread that has ended.
std::string thread_name(ThreadId thread);
void set_thread_priority(ThreadId thread, Priority priority);
// The calling thread's priority as the numbers of the console's tools give it: -2 lowest, -1 below
// normal, 0 normal, 1 above normal, 2 highest, 15 time-critical.
int thread_priority_number();
// Any thread's priority in the system's own numbers, for reports: its niceness on Linux, its
// level on Windows (from -15 to 15). 0 when the thread is gone.
int system_thread_priority(ThreadId thread);
// The lowest of the system's real-time priorities, above every ordinary thread, for a thread that
// must wake on time and sleeps most of it; false where the system refuses it.
bool set_thread_real_time(ThreadId thread);
void set_thread_processors(ThreadId thread, ProcessorMask processors);
// Switches off the boost that the system gives a thread's priority for a while when it wakes,
// where the system has one (Windows); false where it refuses.
bool set_thread_priority_steady(ThreadId thread);

// Lets a thread that is ready to run have the processor; true when the system says that one ran.
// Linux does not say, and answers false.
bool yield_to_ready_thread();

// Tells the processor that the thread waits in a loop: it saves power and leaves the core to the
// other thread of the core for a moment.
inline void pause_processor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Those of the first 64 processors that the process may use.
ProcessorMask process_processors();
unsigned current_processor();

// Every thread of this process, and the processor time that one has used.
std::vector<ThreadId> process_threads();
std::optional<std::chrono::nanoseconds> thread_processor_time(ThreadId thread);

}  // namespace ks::platform
