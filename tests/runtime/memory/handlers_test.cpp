/*
 * Drives the guest-visible memory calls by name, as the game would, and checks what comes back.
 * The fixture installs the handlers once per test and passes its own address as the allocator
 * object, so successive on_allocator calls act on one allocator. Misuse ends the program, so it
 * runs inside test::ending_of, which yields the exit code and console text to compare.
 */
#include <gmock/gmock.h>

#include "core/exit.h"
#include "memory/memory.h"
#include "tests/runtime/support/guest.h"

namespace ks::memory {
namespace {

using core::GuestAddress;
using testing::HasSubstr;

class MemoryHandlers : public testing::Test {
protected:
    MemoryHandlers() { nn_mem_install(); }

    template <class R = void>
    R on_allocator(const std::string& method, auto... arguments) {
        return guest.call<R>("nn::mem::StandardAllocator::" + method, this, arguments...);
    }

    test::Guest guest;
};

TEST_F(MemoryHandlers, MisuseOfAnAllocatorStopsTheGame) {
    std::uint8_t buffer[1024];
    on_allocator("Initialize", buffer, sizeof buffer);
    // Reallocate of null allocates, and Reallocate to size 0 frees and returns null, which leaves
    // freed as a dead pointer for the cases below.
    void* const freed = on_allocator<void*>("Reallocate", nullptr, 8);
    EXPECT_EQ(on_allocator<void*>("Reallocate", freed, 0), nullptr);
    on_allocator("Free", nullptr);

    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { on_allocator("Free", freed); }, fmt::format("Free: {} is not a live block", freed)},
        {[&] { on_allocator("GetSizeOf", buffer); }, "GetSizeOf: 0x"},
        {[&] { on_allocator("Initialize", buffer, 128); }, "Initialize: buffer too small"},
        {[&] {
             on_allocator("Finalize");
             on_allocator("Dump");
         },
         "Dump on an allocator that was never initialised (0x7100001234)"},
    };
    for (const auto& [misuse, text] : cases) {
        const test::Ending ending = test::ending_of(misuse);
        EXPECT_EQ(ending.code, core::exit_host_exception);
        EXPECT_THAT(ending.console, HasSubstr("GUEST TRAP: nn::mem::StandardAllocator::" + text));
    }
}

TEST_F(MemoryHandlers, TheObserverHearsOfEachNewHeap) {
    std::vector<std::uint64_t> sizes;
    nn_mem_install([&](HeapBounds bounds) { sizes.push_back(bounds.size >> 20); });
    // The repeated 4 changes nothing, 3 is refused with 0xCA01, and 0 succeeds without a new heap,
    // so the observer hears only 4 and 2.
    for (const int megabytes : {4, 4, 3, 0, 2})
        EXPECT_EQ(guest.call<int>("nn::os::SetMemoryHeapSize", megabytes << 20),
                  megabytes == 3 ? 0xCA01 : 0);
    EXPECT_THAT(sizes, testing::ElementsAre(4, 2));
}

TEST_F(MemoryHandlers, TheDefaultResourceUsesTheGamesAllocator) {
    using Resource = const GuestAddress* const*;
    const auto resource = guest.call<Resource>("nn::util::pmr::NewDeleteResource");
    // Each call returns the resource it replaces; null puts the built-in one back.
    EXPECT_EQ(guest.call<Resource>("nn::util::pmr::SetDefaultResource", 0x1000), resource);
    EXPECT_EQ(guest.call<int>("nn::util::pmr::SetDefaultResource", nullptr), 0x1000);
    EXPECT_EQ(guest.call<Resource>("nn::util::pmr::GetDefaultResource"), resource);

    // The resource's first word points to its function table: entry 2 allocates, 3 deallocates and
    // 4 compares. Size 0 still yields a live block, aligned to 256.
    const GuestAddress* functions = *resource;
    const auto block = guest.call<GuestAddress>(functions[2], resource, 0, 256);
    EXPECT_EQ(block % 256, 0u);
    EXPECT_EQ(guest.live_blocks(), 1u);
    guest.call(functions[3], resource, block, 0, 256);
    EXPECT_EQ(guest.live_blocks(), 0u);
    EXPECT_TRUE(guest.call<bool>(functions[4], resource, resource));
}

}  // namespace
}  // namespace ks::memory
