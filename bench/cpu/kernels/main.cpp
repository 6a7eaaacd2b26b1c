// Prints "kernel NAME NANOSECONDS CHECKSUM" for each kernel: the quickest of a few runs.
#include <pthread.h>
#include <stdio.h>
#include <time.h>

#include "kernel.h"

#ifdef GUEST
#include <nn/os.h>
#endif

namespace {

// Also affects the printed checksum, which folds in the result of each run: output made with
// different counts can't be compared.
constexpr int runs = 5;

constexpr struct {
    const char* name;
    uint64_t (*run)();
} kernels[] = {
    {"sorting", sorting},
    {"hash_table", hash_table},
    {"pointer_chasing", pointer_chasing},
    {"virtual_calls", virtual_calls},
    {"interpreter", interpreter},
    {"recursion", recursion},
    {"atomics", atomics},
    {"physics", physics},
    {"matrices", matrices},
    {"skinning", skinning},
    {"stb_png", decode_png},
    {"stb_jpeg", decode_jpeg},
    {"xxhash", xxhash},
    {"bzip2", bzip2_samples},
    {"lua", lua_script},
    {"direct_calls", direct_calls},
    {"indirect_calls", indirect_calls},
};

long nanoseconds() {
#ifdef GUEST
    return nn::os::ConvertToTimeSpan(nn::os::GetSystemTick()).nanoseconds;
#else
    // The monotonic clock is not moved by changes to the wall time. Only differences between two
    // readings mean anything.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000 + now.tv_nsec;
#endif
}

}  // namespace

extern "C" void nnMain() {
    // Both must finish before the loop, since kernels such as decode_png read buffers that are
    // filled here.
    prepare_containers();
    prepare_libraries();
    for (const auto& kernel : kernels) {
        // Starts at the largest long so that the first run replaces it.
        long quickest = __LONG_MAX__;
        uint64_t checksum = 0;
        for (int run = 0; run < runs; ++run) {
            const long start = nanoseconds();
            // Mixing in each run's result, rather than keeping the last, lets a kernel that
            // answers differently in just one run show up in the checksum. It also uses the
            // result, so the work can't be dropped.
            checksum = mix(checksum, kernel.run());
            if (const long taken = nanoseconds() - start; taken < quickest)
                quickest = taken;
        }
        printf("kernel %s %ld %lx\n", kernel.name, quickest, checksum);
    }
}

#ifndef GUEST
// Games have threads. Until a program starts one, qemu runs atomic instructions as plain ones.
int main() {
    // Must come before nnMain to have its effect on the timings. The join ends the thread first,
    // so it doesn't compete with the kernels.
    pthread_t thread;
    pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_join(thread, nullptr);
    nnMain();
}
#endif
