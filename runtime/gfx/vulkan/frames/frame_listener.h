// What the frame slots tell the rest of the renderer: the draw path forgets its bound state when a
// slot opens, the pass owner ends its pass, and the owners of per-slot work (counter reports,
// read-backs, indirect counts) record before a submission and write their results when the slot
// completes. The renderer wires the listeners; each call runs on the render thread.
#pragma once

#include <cstdint>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

class FrameListener {
public:
    virtual ~FrameListener() = default;

    // A new slot is about to record: state bound in the previous command buffer is gone.
    virtual void slot_opening(int /*slot*/) {}
    // The slot's command buffer has begun; its last submission has finished.
    virtual void slot_opened(int /*slot*/, VkCommandBuffer /*cmd*/) {}
    // The open render pass must end: a command that may not run inside one follows.
    virtual void end_pass(VkCommandBuffer /*cmd*/) {}
    // Last commands before the slot's command buffers end; `uploads` records ahead of `cmd`.
    virtual void before_submit(int /*slot*/, VkCommandBuffer /*cmd*/) {}
    // The slot's work has finished on the GPU: results may be written to guest memory.
    virtual void slot_completed(int /*slot*/) {}
    // Every slot was waited for: what the GPU copied for the CPU may land.
    virtual void all_waited() {}
    // The done serial grew: game threads that poll syncs may look again.
    virtual void done_serial_grew(std::uint64_t /*done*/) {}
};

}  // namespace ks::gfx::vk
