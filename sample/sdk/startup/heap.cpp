// The program's heap: blocks whose sizes are powers of two, cut from one zero-filled arena and
// reused through a free list for each size. It needs no platform service, so it works from the
// first instruction on. Larger needs are for nn::os::AllocateMemoryBlock.
#include <stddef.h>
#include <stdint.h>

#include "../spin_lock.h"

namespace {

// The image with its arena must stay inside the 117 MiB that the host's unwinder covers.
constexpr size_t arena_size = 96 << 20;
constexpr size_t least_alignment = 16;

// Stands right before the memory handed out.
struct alignas(least_alignment) Header {
    char* block;
    uint32_t size_log2;
    uint32_t asked_size;
};

struct FreeBlock {
    FreeBlock* next;
};

class Heap {
public:
    void* allocate(size_t alignment, size_t size) {
        if (size > arena_size || alignment > arena_size || (alignment & (alignment - 1)) != 0)
            return nullptr;
        if (alignment < least_alignment)
            alignment = least_alignment;

        // The header and the padding together never take more than the alignment.
        const uint32_t size_log2 = 64 - __builtin_clzl(alignment + (size != 0 ? size : 1) - 1);
        char* block = take_block(size_log2);
        if (!block)
            return nullptr;
        char* memory = __builtin_align_up(block + sizeof(Header), alignment);
        header_of(memory) = {block, size_log2, static_cast<uint32_t>(size)};
        return memory;
    }

    // Ignores null, and what the host handed out from its own heap.
    void release(void* memory) {
        if (reinterpret_cast<uintptr_t>(memory) - reinterpret_cast<uintptr_t>(arena_) >= arena_size)
            return;
        const Header header = header_of(memory);
        auto* block = reinterpret_cast<FreeBlock*>(header.block);
        const sample::SpinLockHolder lock(locked_);
        block->next = free_lists_[header.size_log2];
        free_lists_[header.size_log2] = block;
    }

    static Header& header_of(void* memory) { return static_cast<Header*>(memory)[-1]; }

private:
    char* take_block(uint32_t size_log2) {
        const sample::SpinLockHolder lock(locked_);
        if (FreeBlock* block = free_lists_[size_log2]) {
            free_lists_[size_log2] = block->next;
            return reinterpret_cast<char*>(block);
        }
        const size_t size = size_t{1} << size_log2;
        if (size > arena_size - used_)
            return nullptr;
        used_ += size;
        return arena_ + used_ - size;
    }

    bool locked_;
    size_t used_;
    FreeBlock* free_lists_[32];
    alignas(least_alignment) char arena_[arena_size];
};

Heap heap;

}  // namespace

extern "C" {

[[gnu::weak]] void* aligned_alloc(size_t alignment, size_t size) {
    return heap.allocate(alignment, size);
}

[[gnu::weak]] void free(void* memory) { heap.release(memory); }

[[gnu::weak]] void* malloc(size_t size) { return aligned_alloc(least_alignment, size); }

// The byte loops keep memset and memcpy out of the imports of programs that do not use them.
[[gnu::weak]] void* calloc(size_t count, size_t each) {
    size_t size;
    if (__builtin_mul_overflow(count, each, &size))
        return nullptr;
    auto* memory = static_cast<char*>(malloc(size));
    for (size_t i = 0; memory && i < size; ++i)
        memory[i] = 0;
    return memory;
}

[[gnu::weak]] void* realloc(void* old, size_t size) {
    auto* memory = static_cast<char*>(malloc(size));
    if (!memory || !old)
        return memory;
    const size_t old_size = Heap::header_of(old).asked_size;
    for (size_t i = 0; i < size && i < old_size; ++i)
        memory[i] = static_cast<const char*>(old)[i];
    free(old);
    return memory;
}

}  // extern "C"
