// new and delete over the program's heap. Running out of memory stops the program.
#include <stdlib.h>

#include <new>

namespace {

// Keeps the forms without nothrow from ever returning null, which their callers do not check for.
void* or_trap(void* memory) {
    if (!memory)
        __builtin_trap();
    return memory;
}

}  // namespace

[[gnu::weak]] void* operator new(size_t size) { return or_trap(malloc(size)); }

// Needs no matching aligned release: the heap's header records where the block starts, so plain
// free takes this memory too.
[[gnu::weak]] void* operator new(size_t size, std::align_val_t alignment) {
    return or_trap(aligned_alloc(static_cast<size_t>(alignment), size));
}

// Skips or_trap, so here the caller gets null on failure and must check.
[[gnu::weak]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size);
}

// The array forms go through the single-object ones, so a program that replaces those changes
// both.
[[gnu::weak]] void* operator new[](size_t size) { return operator new(size); }

[[gnu::weak]] void* operator new[](size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}

[[gnu::weak]] void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}

[[gnu::weak]] void operator delete(void* memory) noexcept { free(memory); }

// The other forms only add what the heap knows already.
#define SAMPLE_DELETE(name, ...)                                                         \
    [[gnu::weak]] void operator name(void* memory __VA_OPT__(, ) __VA_ARGS__) noexcept { \
        operator delete(memory);                                                         \
    }

// Sizes and alignments are dropped, since the header holds the block's size. __VA_OPT__ leaves out
// the comma for the form without further parameters.
SAMPLE_DELETE(delete, size_t)
SAMPLE_DELETE(delete, std::align_val_t)
SAMPLE_DELETE(delete, size_t, std::align_val_t)
SAMPLE_DELETE(delete, const std::nothrow_t&)
SAMPLE_DELETE(delete[])
SAMPLE_DELETE(delete[], size_t)
SAMPLE_DELETE(delete[], std::align_val_t)
SAMPLE_DELETE(delete[], size_t, std::align_val_t)
SAMPLE_DELETE(delete[], const std::nothrow_t&)
