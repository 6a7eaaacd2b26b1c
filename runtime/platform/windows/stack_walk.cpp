// Walks by the unwind data of the x64 calling convention, which every function that calls or
// saves a register has. A function without it can only be the innermost one, interrupted in a leaf
// whose return address is on top of its stack; further out, it ends the walk, as does a stack
// pointer that points at no stack.
#include "platform/stack_walk.h"

#include <mutex>

#include "base/bytes.h"
#include "platform/virtual_memory.h"
#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

// A stack pointer is believed where it is 8-aligned with this much readable stack above it.
constexpr std::size_t least_stack_room = 512;

bool is_stack_pointer(DWORD64 pointer) {
    return pointer != 0 && pointer % sizeof(DWORD64) == 0 && is_readable(pointer, least_stack_room);
}

// Unwinds `context` one frame outward, with the unwind data of the function that holds `frame`'s
// address; false at the end of the stack. Only the `innermost` frame may be a leaf.
bool unwind_frame(CONTEXT& context, StackFrame& frame, bool innermost) {
    DWORD64 image_base = 0;
    const RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(frame.address, &image_base, nullptr);
    frame.function = function ? image_base + function->BeginAddress : 0;
    if (!function) {
        if (!innermost)
            return false;
        context.Rip = load<DWORD64>(reinterpret_cast<void*>(context.Rsp));
        context.Rsp += sizeof(DWORD64);
        return context.Rip != 0;
    }
    void* handler_data = nullptr;
    DWORD64 frame_pointer = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip,
                     const_cast<RUNTIME_FUNCTION*>(function), &context, &handler_data,
                     &frame_pointer, nullptr);
    return context.Rip != 0;
}

// From the frame that `context` stands for outward. A return address minus one lies in the
// instruction that made the call, even for a call that never returns.
StackFrames walk(CONTEXT context, StackFrames frames, bool interrupted) {
    std::size_t count = 0;
    while (count < frames.size() && is_stack_pointer(context.Rsp)) {
        StackFrame& frame = frames[count++];
        frame.address = interrupted ? context.Rip : context.Rip - 1;
        if (!unwind_frame(context, frame, interrupted))
            break;
        interrupted = false;
    }
    return frames.first(count);
}

}  // namespace

[[gnu::noinline]] StackFrames walk_own_stack(StackFrames frames) {
    CONTEXT context{};
    RtlCaptureContext(&context);
    StackFrame own{.address = context.Rip};
    if (!unwind_frame(context, own, false))  // leaves this function's frame out
        return {};
    return walk(context, frames, false);
}

StackFrames walk_faulted_stack(const Fault& fault, StackFrames frames) {
    return walk(*static_cast<const CONTEXT*>(fault.machine_state), frames, true);
}

// The thread is stopped while its stack is read, so that the walk needs no help from it.
StackFrames sample_thread(ThreadId thread, StackFrames frames) {
    if (thread == current_thread_id())
        return walk_own_stack(frames);
    constexpr DWORD access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION;
    const windows::Handle handle(OpenThread(access, FALSE, thread));
    DWORD status = 0;
    if (!handle || !GetExitCodeThread(handle.get(), &status) || status != STILL_ACTIVE)
        return {};
    // One walk at a time, so that two samplers never stop each other.
    static std::mutex one_at_a_time;
    const std::scoped_lock lock(one_at_a_time);
    if (SuspendThread(handle.get()) == static_cast<DWORD>(-1))
        return {};
    CONTEXT context{.ContextFlags = CONTEXT_FULL};
    const bool read = GetThreadContext(handle.get(), &context);
    const StackFrames walked = read ? walk(context, frames, true) : StackFrames();
    ResumeThread(handle.get());
    return walked;
}

bool blocks_sampling(ThreadId) { return false; }

}  // namespace ks::platform
