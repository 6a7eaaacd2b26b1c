// Threads, one-time calls and the entry point, for a program that runs natively and as a guest.
#pragma once

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

constexpr int thread_count = 6;

#ifdef NATIVE

#include <thread>
#include <vector>

inline void yield() { std::this_thread::yield(); }

inline void on_each_thread(void (*body)(int)) {
    // Destroying the vector joins each jthread, so the function returns only when the bodies have
    // finished.
    std::vector<std::jthread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back(body, i);
}

extern "C" void nnMain();
int main() { nnMain(); }

#else

#include <nn/os.h>

inline void yield() { nn::os::YieldThread(); }

inline void on_each_thread(void (*body)(int)) {
    // Static, so the stacks do not sit on the caller's own; calls therefore share one set of
    // workers and must not overlap.
    static struct Worker {
        nn::os::ThreadType thread;
        void (*body)(int);
        alignas(16) char stack[0x8000];
    } workers[thread_count];
    // A worker's index is its distance from the start of the array: the third gets 2.
    const auto run = [](void* self) {
        static_cast<Worker*>(self)->body(static_cast<Worker*>(self) - workers);
    };
    for (Worker& worker : workers) {
        // Set before StartThread, since run reads it.
        worker.body = body;
        nn::os::CreateThread(&worker.thread, run, &worker, worker.stack, sizeof worker.stack,
                             nn::os::DefaultThreadPriority);
        nn::os::StartThread(&worker.thread);
    }
    for (Worker& worker : workers)
        nn::os::DestroyThread(&worker.thread);
}

#endif
