#include "platform/stack_walk.h"

#include <semaphore.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/bytes.h"
#include "platform/virtual_memory.h"

namespace ks::platform {
namespace {

struct Walk {
    StackFrames frames;
    std::size_t count = 0;
    std::uintptr_t skip_to = 0;  // the frames before the one at this address are our own
};

_Unwind_Reason_Code visit_frame(_Unwind_Context* context, void* state) {
    Walk& walk = *static_cast<Walk*>(state);
    int interrupted = 0;
    const std::uintptr_t address = _Unwind_GetIPInfo(context, &interrupted);
    if (walk.skip_to != 0 && address != walk.skip_to)
        return _URC_NO_REASON;
    walk.skip_to = 0;
    if (address == 0 || walk.count == walk.frames.size())
        return _URC_END_OF_STACK;
    // The return address of a call that never returns may lie in the next function.
    walk.frames[walk.count++] = {interrupted ? address : address - 1,
                                 _Unwind_GetRegionStart(context)};
    return _URC_NO_REASON;
}

bool has_unwind_data(std::uintptr_t instruction) {
    return _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(instruction + 1)) != nullptr;
}

// The unwinder goes through the signal's frame and reads the interrupted registers from `state`.
StackFrames walk_interrupted(void* state, StackFrames frames) {
    auto& registers = static_cast<ucontext_t*>(state)->uc_mcontext.gregs;
    const greg_t instruction = registers[REG_RIP];
    const greg_t stack = registers[REG_RSP];
    Walk walk{.frames = frames};
    if (!frames.empty() && !has_unwind_data(instruction)) {
        // Taken as a leaf, which is what a call to a wild address is.
        frames[walk.count++] = {static_cast<std::uintptr_t>(instruction), 0};
        if (!is_readable(stack, sizeof(greg_t)))
            return frames.first(walk.count);
        const auto return_address = load<greg_t>(reinterpret_cast<void*>(stack));
        if (!has_unwind_data(return_address - 1))
            return frames.first(walk.count);
        registers[REG_RIP] = return_address - 1;
        registers[REG_RSP] += sizeof(greg_t);
    }
    walk.skip_to = registers[REG_RIP];
    _Unwind_Backtrace(visit_frame, &walk);
    registers[REG_RIP] = instruction;
    registers[REG_RSP] = stack;
    return frames.first(walk.count);
}

// A thread walks its own stack, in the handler of a signal that the sampling thread sends it.
class Sampler {
public:
    static Sampler& instance() {
        [[clang::no_destroy]] static Sampler sampler;
        return sampler;
    }

    StackFrames sample(ThreadId thread, StackFrames frames) {
        const std::scoped_lock lock(one_at_a_time_);
        frames_ = frames;
        asked_ = thread;
        if (tgkill(getpid(), thread, SIGRTMIN) == 0 && wait_for_answer())
            return frames_;
        // If the question cannot be taken back, the thread is answering it now.
        if (asked_.exchange(0) != 0)
            return {};
        while (!wait_for_answer()) {
        }
        return frames_;
    }

private:
    Sampler() {
        sem_init(&answered_, 0, 0);
        StackFrame frame;
        walk_own_stack({&frame, 1});  // the unwinder's first use is not safe in a signal handler
        struct sigaction action{};
        action.sa_sigaction = [](int, siginfo_t*, void* state) { instance().answer(state); };
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigaction(SIGRTMIN, &action, nullptr);
    }

    void answer(void* state) {
        const int interrupted_errno = errno;
        ThreadId self = gettid();
        if (asked_.compare_exchange_strong(self, 0)) {
            frames_ = walk_interrupted(state, frames_);
            sem_post(&answered_);
        }
        errno = interrupted_errno;
    }

    bool wait_for_answer() {
        constexpr std::time_t patience_seconds = 2;
        timespec limit;
        clock_gettime(CLOCK_REALTIME, &limit);
        limit.tv_sec += patience_seconds;
        while (sem_timedwait(&answered_, &limit) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }

    std::mutex one_at_a_time_;
    std::atomic<ThreadId> asked_ = 0;
    StackFrames frames_;
    sem_t answered_;
};

}  // namespace

[[gnu::noinline]] StackFrames walk_own_stack(StackFrames frames) {
    Walk walk{.frames = frames,
              .skip_to = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))};
    _Unwind_Backtrace(visit_frame, &walk);
    return frames.first(walk.count);
}

StackFrames walk_faulted_stack(const Fault& fault, StackFrames frames) {
    return walk_interrupted(fault.machine_state, frames);
}

// A thread that blocks the signal (the driver's own threads do) would only make the sampler wait
// for its patience: it is not asked.
bool blocks_sampling(ThreadId thread) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/status", thread);
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    bool blocked = false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long mask = 0;
        if (std::sscanf(line, "SigBlk: %llx", &mask) == 1) {
            blocked = (mask >> (SIGRTMIN - 1)) & 1;
            break;
        }
    }
    std::fclose(file);
    return blocked;
}

StackFrames sample_thread(ThreadId thread, StackFrames frames) {
    if (blocks_sampling(thread))
        return {};
    return Sampler::instance().sample(thread, frames);
}

}  // namespace ks::platform
