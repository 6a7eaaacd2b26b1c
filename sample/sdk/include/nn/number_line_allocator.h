// Hands out runs of consecutive numbers. The SDK's own code serves it, not the host.
#pragma once

#include <stddef.h>

namespace nn::mem {

class NumberLineAllocator {
public:
    using AllocateFunction = void* (*)(size_t size, void* argument);
    using FreeFunction = void (*)(void* memory, void* argument);

    // The two functions supply the memory for the allocator's records.
    void Initialize(AllocateFunction allocate, void* allocate_argument, FreeFunction free,
                    void* free_argument, bool thread_safe);
    void Finalize();

    // Makes numbers available; they must not be known to the allocator yet.
    bool AddRange(int first, int count);

    // Takes the lowest free run of `count` numbers that starts at a multiple of `alignment`.
    bool Allocate(int* first, int count);
    bool Allocate(int* first, int count, int alignment);
    void Free(int first);

    int GetSizeOf(int first);  // 0 unless an allocated run starts there
    int GetTotalFreeSize();
    int GetAllocatableSize();

    // Prints every run, with each number shown as `base` + number * `unit`.
    void Dump(size_t base, int unit);

private:
    struct Run;

    Run* insert(Run** link, int first, int count);
    void merge_free_runs();
    Run* find_allocated(int first);

    AllocateFunction allocate_;
    void* allocate_argument_;
    FreeFunction free_;
    void* free_argument_;
    Run* runs_;  // in ascending order
    bool locked_;
};

}  // namespace nn::mem
