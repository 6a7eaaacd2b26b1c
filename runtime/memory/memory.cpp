/*
 * Serves the guest's heap calls from one global `service` and installs the handlers of the whole
 * folder. nn_mem_install fills in settings and observer, then registers the handlers, which read
 * both without a lock. A heap request goes through the settings, then to Heap, and the observer
 * hears of the result. Failures to size the heap or take a block return a result code to the game,
 * while misuse of the thread-local setter traps.
 */
#include "memory/memory.h"

#include <atomic>

#include "base/env.h"
#include "core/exit.h"
#include "core/game_library.h"
#include "core/registry.h"
#include "core/result_code.h"
#include "memory/allocator_selftest.h"
#include "memory/handlers.h"
#include "memory/heap.h"

namespace ks::memory {
namespace {

using core::GuestAddress;
using core::handler;
using core::ResultCode;

constexpr ResultCode memory_failure = core::result_code(1, 101);

// The game's threads may outlive the host's static destructors.
[[clang::no_destroy]] struct {
    HeapSettings settings;
    HeapObserver observer;
    Heap heap;
} service;

ResultCode set_heap_size(std::uint64_t asked) {
    const std::uint64_t size = service.settings.heap_size_for(asked);
    // A forced size is already a multiple of the unit, so this turns away odd sizes that the game
    // itself asked for.
    if (size % heap_unit != 0)
        return memory_failure;
    const Heap::Resize outcome = service.heap.set_size(size);
    const HeapBounds bounds = heap_bounds();
    // Runs after `set_size` has released the heap's mutex, so the observer may call heap_bounds
    // without deadlock. Dropping the heap, or asking for the size it has, tells the observer
    // nothing.
    if (outcome == Heap::Resize::done && size != 0 && service.observer)
        service.observer(bounds);

    const bool ok = outcome != Heap::Resize::refused;
    core::buffered_printf("nn::os::SetMemoryHeapSize(0x%llx): %s, heap at %p\n", size,
                          ok ? "ok" : "FAILED", core::guest_pointer(bounds.base));
    return ok ? ResultCode::success : memory_failure;
}

ResultCode allocate_block(GuestAddress* address, std::uint64_t size) {
    const auto block = service.heap.allocate_block(size);
    core::buffered_printf("nn::os::AllocateMemoryBlock(0x%llx): %s at 0x%llx\n", size,
                          block ? "ok" : "FAILED", block.value_or(0));
    // The caller's address is left untouched on failure.
    if (!block)
        return memory_failure;
    *address = *block;
    return ResultCode::success;
}

// Filled in through the game's reference, so the order and width of the fields are part of the
// interface.
struct MemoryInfo {
    std::uint64_t available;
    std::uint64_t used;
    std::uint64_t heap_size;
    std::uint64_t allocated_from_heap;
    std::uint64_t program_size;
    std::uint64_t thread_stacks;
    std::uint64_t thread_count;
};

void query_memory_info(MemoryInfo& info) {
    constexpr std::uint64_t thread_stacks = 1 << 20;
    const std::uint64_t program_size = core::game_library().layout.image_size;
    const auto [bounds, allocated] = service.heap.state();
    info = {.available = service.settings.available_memory(),
            .used = program_size + bounds.size + thread_stacks,
            .heap_size = bounds.size,
            .allocated_from_heap = allocated,
            .program_size = program_size,
            .thread_stacks = thread_stacks,
            .thread_count = 1};
}

// The host makes thread-local blocks itself and never calls the two functions.
void set_thread_local_allocator(GuestAddress allocate, GuestAddress free) {
    static std::atomic_flag called;
    // The flag is set by the first call with two non-null functions, and a later such call finds
    // it set. A null argument traps before the flag is touched.
    if (allocate == 0 || free == 0 || called.test_and_set()) {
        core::guest_trap(
            "nn::os::SetMemoryAllocatorForThreadLocal: null allocator or called twice (the SDK "
            "aborts here)");
    }
}

constexpr core::host_handler_entry heap_handlers[] = {
    {"nn::os::SetMemoryHeapSize", handler<set_heap_size>},
    {"nn::os::AllocateMemoryBlock", handler<allocate_block>},
    {"nn::os::QueryMemoryInfo", handler<query_memory_info>},
    {"nn::os::SetMemoryAllocatorForThreadLocal", handler<set_thread_local_allocator>},
    {"nn::os::IsVirtualAddressMemoryEnabled", core::returns<false>},
};

}  // namespace

void nn_mem_install(HeapObserver on_new_heap) {
    if (env::is_set("VANTORS_SA_SELFTEST"))
        core::console_write(allocator_selftest());
    // Both are set before registration, so no handler can run with the defaults.
    service.settings = HeapSettings::from_environment();
    service.observer = std::move(on_new_heap);
    core::register_handlers(heap_handlers);
    core::register_handlers(allocator_handlers());
    core::register_handlers(memory_resource_handlers());
}

HeapBounds heap_bounds() { return service.heap.state().bounds; }

}  // namespace ks::memory
