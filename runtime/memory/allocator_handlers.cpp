// nn::mem::StandardAllocator for the game, which is stopped when it misuses one.
#include "base/env.h"
#include "core/exit.h"
#include "memory/allocator_table.h"
#include "memory/handlers.h"
#include "platform/thread.h"

namespace ks::memory {
namespace {

using core::GuestAddress;
using core::handler;

// constinit has the compiler set the table up, so it is ready before any static constructor runs.
constinit AllocatorTable allocators;

// Empty when no path is set or the file can't be created. Either way the handlers work on, without
// a log.
std::optional<File> open_log() {
    const auto path = env::path("VANTORS_SA_LOG");
    if (!path)
        return std::nullopt;
    auto file = File::create(*path);
    return file ? std::optional(*std::move(file)) : std::nullopt;
}

// Writes one tab-separated line: operation, object, pointer, size, alignment, the guest's return
// address and the thread. For `init`, pointer and size are those of the buffer.
void sa_log(const Ctx& c, const char* operation, GuestAddress object, GuestAddress pointer = 0,
            std::uint64_t size = 0, std::uint64_t alignment = 0) {
    // Opened by the first call and never destroyed, so a thread that still logs while the host
    // exits finds it intact.
    [[clang::no_destroy]] static std::optional<File> file = open_log();
    if (!file)
        return;
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::ignore = file->write(bytes_of(core::string_printf(
        "%s\t%llx\t%llx\t%llx\t%llx\t%llx\t%lu\n", operation, object, pointer, size, alignment,
        c.x[core::link_register], platform::current_thread_id())));
}

// The result carries the allocator's lock. A temporary releases it at the end of the caller's
// statement, a named variable at the end of its scope, so a caller whose several reads must agree
// has to name it.
AllocatorTable::Locked locked(GuestAddress object, const char* operation) {
    auto allocator = allocators.find(object);
    if (!allocator) {
        core::guest_trap(core::string_printf(
            "nn::mem::StandardAllocator::%s on an allocator that was never initialised",
            operation));
    }
    return *std::move(allocator);
}

// The allocator, once it has vouched for the pointer.
AllocatorTable::Locked sa_check_live(GuestAddress object, GuestAddress pointer,
                                     const char* operation) {
    AllocatorTable::Locked allocator = locked(object, operation);
    // Checked under the lock that is then handed on, so no other thread can free the block between
    // this check and the caller's use of it.
    if (!allocator->is_live(pointer)) {
        core::guest_trap(core::string_printf(
            "nn::mem::StandardAllocator::%s: 0x%llx is not a live block of allocator 0x%llx",
            operation, pointer, object));
    }
    return allocator;
}

void initialize(Ctx& c, GuestAddress object, GuestAddress buffer, std::uint64_t size) {
    sa_log(c, "init", object, buffer, size);
    // This writes the first free block into the buffer at once. The table then stores a copy of
    // the allocator, which carries on with the same blocks because tags and list links live in the
    // buffer.
    const auto allocator = StandardAllocator::over(buffer, size);
    if (!allocator)
        core::guest_trap("nn::mem::StandardAllocator::Initialize: buffer too small");
    if (!allocators.add(object, *allocator))
        core::guest_trap("too many StandardAllocators");
}

void finalize(Ctx& c, GuestAddress object) {
    sa_log(c, "fini", object);
    // An object that the table doesn't hold is ignored here, not trapped on. Later calls that look
    // the object up trap until it is initialised again.
    allocators.remove(object);
}

GuestAddress allocate_aligned(Ctx& c, GuestAddress object, std::uint64_t size,
                              std::uint64_t alignment) {
    // The lock is released before the line is logged, while free_block logs before it frees. So
    // the log shows the Free of an address ahead of the Allocate that reuses it, even across
    // threads. Failure is logged and returned as pointer 0.
    const GuestAddress pointer = locked(object, "Allocate")->allocate(size, alignment);
    sa_log(c, "alloc", object, pointer, size, alignment);
    return pointer;
}

GuestAddress allocate(Ctx& c, GuestAddress object, std::uint64_t size) {
    return allocate_aligned(c, object, size, StandardAllocator::granule);
}

void free_block(Ctx& c, GuestAddress object, GuestAddress pointer) {
    // Null returns before the look-up, so it doesn't trap even on an allocator that was never
    // initialised.
    if (pointer == 0)
        return;
    sa_log(c, "free", object, pointer);
    sa_check_live(object, pointer, "Free")->free(pointer);
}

GuestAddress reallocate(GuestAddress object, GuestAddress pointer, std::uint64_t size) {
    // Tested before the size, so null with size 0 still allocates a block of the smallest payload.
    // A live pointer with size 0 is freed and gives 0.
    if (pointer == 0)
        return locked(object, "Reallocate")->allocate(size);
    const AllocatorTable::Locked allocator = sa_check_live(object, pointer, "Reallocate");
    if (size != 0)
        return allocator->reallocate(pointer, size);
    allocator->free(pointer);
    return 0;
}

std::uint64_t size_of(GuestAddress object, GuestAddress pointer) {
    return sa_check_live(object, pointer, "GetSizeOf")->size_of(pointer);
}

std::uint64_t allocatable_size(GuestAddress object) {
    return locked(object, "GetAllocatableSize")->allocatable_size();
}

std::uint64_t total_free_size(GuestAddress object) {
    const AllocatorTable::Locked allocator = locked(object, "GetTotalFreeSize");
    // Adds up all free blocks, including bytes that new headers would take, so a single allocation
    // may get far less. allocatable_size goes by the largest free block instead.
    return allocator->region_size() - allocator->used();
}

void dump(GuestAddress object) {
    const AllocatorTable::Locked allocator = locked(object, "Dump");
    core::buffered_printf(
        "StandardAllocator 0x%llx: buffer 0x%llx size 0x%llx, used 0x%llx (peak 0x%llx)\n", object,
        allocator->region(), allocator->region_size(), allocator->used(), allocator->peak());
}

// A guest object serves purely as a key: no handler here reads or writes the memory at its
// address. The two Allocate overloads are told apart by their parameter lists.
constexpr core::host_handler_entry handlers[] = {
    {"nn::mem::StandardAllocator::StandardAllocator()", core::does_nothing},
    {"nn::mem::StandardAllocator::Initialize", handler<initialize>},
    {"nn::mem::StandardAllocator::Finalize", handler<finalize>},
    {"nn::mem::StandardAllocator::Allocate(unsigned long)", handler<allocate>},
    {"nn::mem::StandardAllocator::Allocate(unsigned long, unsigned long)",
     handler<allocate_aligned>},
    {"nn::mem::StandardAllocator::Free", handler<free_block>},
    {"nn::mem::StandardAllocator::Reallocate", handler<reallocate>},
    {"nn::mem::StandardAllocator::GetSizeOf", handler<size_of>},
    {"nn::mem::StandardAllocator::GetAllocatableSize", handler<allocatable_size>},
    {"nn::mem::StandardAllocator::GetTotalFreeSize", handler<total_free_size>},
    {"nn::mem::StandardAllocator::Dump", handler<dump>},
};

}  // namespace

core::HandlerTable allocator_handlers() { return handlers; }

}  // namespace ks::memory
