// What the programs of this folder share: a check, and threads that run a lambda.
#pragma once

#include <nn/init.h>
#include <nn/os.h>

// Nobody answers it, so the trace shows its arguments.
extern "C" void check_failed(long line, long actual, long expected);

inline void check_equal(int line, auto actual, auto expected) {
    if (actual == static_cast<decltype(actual)>(expected))
        return;
    check_failed(line, (long)actual, (long)expected);
    __builtin_trap();
}

#define CHECK_EQ(actual, expected) check_equal(__LINE__, actual, expected)

constexpr int thread_count = 6;

struct Worker {
    nn::os::ThreadType thread;
    int index;
    void* body;
    alignas(16) char stack[0x8000];
};

inline Worker workers[thread_count];

// Runs body(index) on each worker and `meanwhile` on the calling thread, and waits for them all.
template <class Body>
void on_each_thread(Body body, auto meanwhile) {
    for (Worker& worker : workers) {
        worker.index = &worker - workers;
        worker.body = &body;
        const auto run = [](void* argument) {
            const auto& self = *static_cast<Worker*>(argument);
            (*static_cast<Body*>(self.body))(self.index);
        };
        nn::os::CreateThread(&worker.thread, run, &worker, worker.stack, sizeof worker.stack,
                             nn::os::DefaultThreadPriority);
        nn::os::StartThread(&worker.thread);
    }
    meanwhile();
    for (Worker& worker : workers)
        nn::os::DestroyThread(&worker.thread);
}

void on_each_thread(auto body) {
    on_each_thread(body, [] {});
}
