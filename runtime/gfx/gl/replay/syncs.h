// The fence behind one of the game's syncs, which is its attachment.
#pragma once

#include "gfx/gl/driver/objects.h"
#include "gfx/model/commands.h"

namespace ks::gfx::gl {

// A finalized sync counts as having no fence, even if its attachment still holds one.
inline GLsync fence_of(const nvn_sync& sync) {
    const Fence* fence = sync.attachment.get<Fence>();
    return fence && !sync.finalized ? GLsync(*fence) : nullptr;
}

inline void set_fence(nvn_sync& sync, std::uint32_t flags) {
    if (sync.finalized)
        return;
    // The new fence replaces that of an earlier use, so waits from here on see only this one.
    sync.attachment.ensure<Fence>() = Fence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    if (flags & cmd::FenceSync::flush_for_cpu)
        glFlush();
}

inline WaitResult wait_on_cpu(const nvn_sync& sync, std::uint64_t timeout_ns) {
    if (!fence_of(sync))
        return WaitResult::failed;
    // Without the flush bit, a fence still queued in this context might never reach the GPU, and
    // the wait would only time out.
    switch (glClientWaitSync(fence_of(sync), GL_SYNC_FLUSH_COMMANDS_BIT, timeout_ns)) {
    case GL_ALREADY_SIGNALED: return WaitResult::already_signalled;
    case GL_CONDITION_SATISFIED: return WaitResult::condition_satisfied;
    case GL_TIMEOUT_EXPIRED: return WaitResult::timeout_expired;
    default: return WaitResult::failed;
    }
}

// Whether there was a fence to wait for.
inline bool wait_on_gpu(const nvn_sync& sync) {
    const GLsync fence = fence_of(sync);
    // This holds back the GPU's later commands, not the CPU.
    if (fence)
        glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    return fence != nullptr;
}

}  // namespace ks::gfx::gl
