// How both sides of the comparison, the guest's and the native one, are timed.
#pragma once

#include <algorithm>

constexpr int parallel_threads = 8;
constexpr int batch_size = 500;

// The nanoseconds of the median batch, which a thread's being preempted does not change.
long time_of_a_batch(auto nanoseconds_now, auto operation) {
    constexpr int batches = 2001;
    long times[batches];
    for (long& time : times) {
        const long start = nanoseconds_now();
        for (int i = 0; i < batch_size; ++i)
            operation();
        time = nanoseconds_now() - start;
    }
    std::nth_element(times, times + batches / 2, times + batches);
    return times[batches / 2];
}
