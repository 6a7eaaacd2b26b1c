// Threads that use one allocator at random, in a block of the heap.
#include <nn/mem.h>

#include "harness.h"

using namespace nn::os;

namespace {

// Shared by all workers without a lock of their own, so it is initialised before they start and
// finalised after they have ended.
nn::mem::StandardAllocator allocator;

struct Block {
    unsigned char* bytes;
    size_t size;
    unsigned char filling;

    void fill(size_t new_size, unsigned char value) {
        size = new_size;
        filling = value;
        __builtin_memset(bytes, filling, size);
    }

    // The length is separate from `size` because after a reallocation only the part common to both
    // sizes still holds the old filling.
    void check(size_t length) const {
        for (size_t i = 0; i < length; ++i)
            CHECK_EQ(bytes[i], filling);
    }
};

void use_at_random(int self) {
    Block blocks[64] = {};
    // Seeded with the worker's index, so each worker repeats its own sequence in every run; the
    // multiplication wraps at 64 bits.
    for (uint64_t step = 0, random = self; step < 3000; ++step) {
        random = random * 6364136223846793005 + 1442695040888963407;
        // The top six bits give 0 to 63, one for each block.
        Block& block = blocks[random >> 58];
        const size_t size = 1 + (random >> 32) % 2000;
        if (!block.bytes) {
            // The remainder is taken before the shift, so alignments cycle through 16, 32, 64,
            // 128, 256 and 512.
            const size_t alignment = 16 << step % 6;
            block.bytes = static_cast<unsigned char*>(allocator.Allocate(size, alignment));
            CHECK_EQ(reinterpret_cast<uintptr_t>(block.bytes) % alignment, 0);
            block.fill(size, step);
        } else if (step % 2) {
            block.bytes = static_cast<unsigned char*>(allocator.Reallocate(block.bytes, size));
            // `block.size` is still the old size here, so this check has to precede the new
            // filling.
            block.check(size < block.size ? size : block.size);
            block.fill(size, step);
        } else {
            CHECK_EQ(allocator.GetSizeOf(block.bytes), block.size);
            block.check(block.size);
            allocator.Free(block.bytes);
            // The null pointer marks the place as empty, so the next step that picks it allocates.
            block = {};
        }
    }
    for (const Block& block : blocks)
        allocator.Free(block.bytes);
}

}  // namespace

void nnMain() {
    constexpr size_t size = 2 * MemoryHeapUnitSize;
    uintptr_t buffer = 0;
    CHECK_EQ(SetMemoryHeapSize(2 * size).value, 0);
    CHECK_EQ(AllocateMemoryBlock(&buffer, size).value, 0);
    // Shrinking to the block's own size is refused, and the query below confirms that the heap
    // kept its full size.
    CHECK_EQ(SetMemoryHeapSize(size).value, 0xCA01);
    MemoryInfo info;
    QueryMemoryInfo(&info);
    CHECK_EQ(info.heap_size, 2 * size);
    CHECK_EQ(info.allocated_from_heap, size);

    allocator.Initialize(reinterpret_cast<void*>(buffer), size);
    on_each_thread(use_at_random);
    // Everything the workers took must be back, including memory freed by threads that have since
    // ended.
    CHECK_EQ(allocator.GetTotalFreeSize(), size);
    CHECK_EQ(allocator.GetAllocatableSize(), size - 112);
    // The largest possible size must yield null; this is the one refused allocation that the
    // host's test finds in the log.
    CHECK_EQ(allocator.Allocate(~size_t{0}), nullptr);
    allocator.Dump();
    allocator.Finalize();
}
