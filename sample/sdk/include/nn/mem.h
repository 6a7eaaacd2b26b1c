// A general-purpose allocator over a buffer of the program's. Safe from several threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nn::mem {

class StandardAllocator {
public:
    StandardAllocator();

    void Initialize(void* buffer, size_t size);
    void Initialize(void* buffer, size_t size, bool thread_cache);
    void Finalize();

    void* Allocate(size_t size);
    void* Allocate(size_t size, size_t alignment);
    void* Reallocate(void* block, size_t size);
    void Free(void* block);

    size_t GetSizeOf(const void* block) const;
    size_t GetAllocatableSize() const;
    size_t GetTotalFreeSize() const;
    void Dump() const;

private:
    [[maybe_unused]] uint64_t opaque_[8];
};

}  // namespace nn::mem
