// The host's record of one nn::os::ThreadType. Its end is the Event at the same guest address,
// which is how a multi-wait can watch a thread.
#pragma once

#include <mutex>

#include "base/result.h"
#include "os/scheduling.h"
#include "os/thread_list.h"
#include "os/threads.h"

namespace ks::os {

// The fields of the guest's object that the host writes; the rest belongs to the game.
struct ThreadType {
    enum class State : std::uint8_t { destroyed = 0, created = 1, started = 3, returned = 4 };

    std::uint8_t before_state[0x40];
    State state;
    std::uint8_t before_name[0x167];
    const char* name;
};
static_assert(offsetof(ThreadType, state) == 0x40 && offsetof(ThreadType, name) == 0x1A8);

// Address space for the host stack of a thread or fiber; lifted frames are large.
constexpr std::size_t host_stack_size = 256 << 20;

// What a thread or a fiber runs, and on which stack.
struct GuestTask {
    core::GuestAddress entry = 0;
    std::uint64_t argument = 0;
    GuestStack stack;
};

// `caller` is the guest's link register, for the thread start log.
class GuestThread {
public:
    void create(ThreadType& object, const GuestTask& task, const Placement& placement);
    Result<> start(ThreadType& object, core::GuestAddress caller);

    // Both return at once for a thread that was not started.
    void wait(const ThreadType& object);
    void destroy(ThreadType& object);

    // Names stay valid for ever. A thread without one gets one when it is asked for.
    void set_name(ThreadType& object, std::string_view name);
    const char* name(const ThreadType& object);

    // Returns the former priority.
    int change_priority(const ThreadType& object, int priority, core::GuestAddress caller);
    void set_cores(const ThreadType& object, int core, CoreMask mask, core::GuestAddress caller);

    Placement placement() const;
    GuestStack stack() const;

    // 0 unless it was started and not yet destroyed.
    platform::ThreadId id() const;

private:
    void os_thread_entry(ThreadType& object, ThreadRun& run, const GuestTask& task);

    // These three are called under the mutex.
    void rename(std::string_view name);
    const char* name_in_log(const ThreadType& object) const;
    platform::ThreadId host_thread_to_change(const ThreadType& object) const;

    mutable std::mutex mutex_;
    GuestTask task_;
    Placement placement_;
    const char* name_ = nullptr;
    platform::ThreadId id_ = 0;
    ThreadRun* run_ = nullptr;  // while it runs
};

}  // namespace ks::os
