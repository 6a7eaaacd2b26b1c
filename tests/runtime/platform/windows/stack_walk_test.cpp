/*
 * Builds a processor state by hand, with an instruction address that belongs to no module, and
 * checks which frames the walk yields. The cases differ only in the stack pointer, which decides
 * whether a return address may be read at all.
 */
#include "platform/stack_walk.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <array>
#include <vector>

namespace ks::platform {
namespace {

// Where no module has code, so no unwind data either.
constexpr DWORD64 nowhere = 0x1000, also_nowhere = 0x2000, further = 0x3000;

std::vector<std::uintptr_t> walked_from(DWORD64 instruction, DWORD64 stack_pointer) {
    CONTEXT context{.Rsp = stack_pointer, .Rip = instruction};
    const Fault fault{.kind = Fault::Kind::access, .machine_state = &context};
    std::array<StackFrame, 8> buffer;
    std::vector<std::uintptr_t> addresses;
    for (const StackFrame& frame : walk_faulted_stack(fault, buffer))
        addresses.push_back(frame.address);
    return addresses;
}

// A stack of 64 KB, then 32 KB of guard pages, then reserved pages.
TEST(StackWalk, TakesAFrameWithoutUnwindDataAsALeafOnlyAtTheFirstStepAndNeedsAStack) {
    constexpr DWORD64 stack_size = 0x10000, guard_size = 0x8000;
    auto* const stack =
        static_cast<DWORD64*>(VirtualAlloc(nullptr, 2 * stack_size, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(stack, nullptr);
    const auto base = reinterpret_cast<DWORD64>(stack);
    ASSERT_TRUE(VirtualAlloc(stack, stack_size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_TRUE(VirtualAlloc(reinterpret_cast<void*>(base + stack_size), guard_size, MEM_COMMIT,
                             PAGE_READWRITE | PAGE_GUARD));
    // The walk from nowhere takes it as a leaf, whose return address lies at the stack pointer. It
    // reads 0x2000 and reports 0x1fff, one less, which falls within a call that ends there. 0x2000
    // has no unwind data either, but a second step may not assume a leaf, so further is never
    // reported.
    stack[0] = also_nowhere;
    stack[1] = further;
    const struct {
        const char* stack_pointer;
        DWORD64 pointer;
        std::vector<std::uintptr_t> frames;
    } cases[] = {
        {"on the stack", base, {nowhere, also_nowhere - 1}},
        {"misaligned", base + 4, {}},
        {"null", 0, {}},
        {"unmapped", nowhere, {}},
        {"under 512 bytes from the stack's end", base + stack_size - 256, {}},
        {"in a guard page", base + stack_size + 256, {}},
    };
    for (const auto& one : cases)
        EXPECT_EQ(walked_from(nowhere, one.pointer), one.frames) << one.stack_pointer;
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, guard pages included.
    VirtualFree(stack, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace ks::platform
