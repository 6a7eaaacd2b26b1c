// Times a mutex on one thread, a mutex for each of eight threads, and a fiber's round trip.
#include <nn/init.h>
#include <nn/os.h>

#include "timing.h"

using namespace nn::os;

// Nobody answers it, so the trace shows its arguments.
extern "C" void note_times(long one_mutex, long parallel_mutexes, long fiber);

namespace {

long now() { return ConvertToTimeSpan(GetSystemTick()).nanoseconds; }

// Each thread has its own mutex, so the parallel figure involves no waiting for a lock that
// another thread holds.
struct Task {
    ThreadType thread;
    MutexType mutex;
    long time;
    alignas(16) char stack[0x8000];
} tasks[parallel_threads];

void time_mutex(void* argument) {
    Task& task = *static_cast<Task*>(argument);
    InitializeMutex(&task.mutex, false, 0);
    task.time = time_of_a_batch(now, [&] {
        LockMutex(&task.mutex);
        UnlockMutex(&task.mutex);
    });
}

long time_mutexes(int threads) {
    for (Task* task = tasks; task != tasks + threads; ++task) {
        CreateThread(&task->thread, time_mutex, task, task->stack, sizeof task->stack,
                     DefaultThreadPriority);
        StartThread(&task->thread);
    }
    long total = 0;
    for (Task* task = tasks; task != tasks + threads; ++task) {
        // Comes before the time is read and before the next measurement reuses the task and its
        // stack.
        DestroyThread(&task->thread);
        total += task->time;
    }
    return total / threads;
}

long time_fiber() {
    FiberType fiber;
    const auto bounce = [](void*) -> FiberType* {
        // Each switch to the fiber resumes inside this loop and goes straight back to the thread,
        // so one operation is two switches.
        for (;;)
            SwitchToFiber(nullptr);
    };
    // Borrows the first task's stack, which no thread is using by then.
    InitializeFiber(&fiber, bounce, nullptr, tasks->stack, sizeof tasks->stack, 0);
    return time_of_a_batch(now, [&] { SwitchToFiber(&fiber); });
}

}  // namespace

// The arguments may be evaluated in any order, but each call finishes before another begins, so
// they can share tasks.
void nnMain() { note_times(time_mutexes(1), time_mutexes(parallel_threads), time_fiber()); }
