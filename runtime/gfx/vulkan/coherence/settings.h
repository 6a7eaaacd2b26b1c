// The switches of the coherence object, read once from the environment. Tests fill the struct.
#pragma once

#include <cstddef>
#include <optional>

#include "gfx/vulkan/coherence/draw_log.h"

namespace ks::gfx::vk {

enum class KeepMode {
    never = 0,    // each batch start lands the previous batch's compute buffers
    kept = 1,     // submitted buffers stay on the GPU and land late
    guarded = 2,  // as kept, and the CPU's accesses to kept pages are trapped and logged
};

// KS_VK_CBPF=2: each answer of the filter and of the sorted walk is checked against every buffer.
inline constexpr int page_filter_checked = 2;

struct CoherenceSettings {
    KeepMode keep = KeepMode::kept;  // KS_VK_CBKEEP; KS_COMPUTE_CMP forces never
    bool lazy = true;                // KS_VK_CBLAZY: keep last batch's buffers without a wait
    int age = 2;                     // KS_VK_CBAGE: batches unused before a kept buffer lands
    bool async_landing = true;       // KS_VK_CBASYNC: aged buffers land through a GPU copy
    bool merge = true;               // KS_VK_CBMERGE: snapshot at bind, merge at landing
    bool guest_check = true;         // KS_VK_CBWW: test kept buffers for guest writes
    bool discard = true;             // KS_VK_CBDISCARD: a command overwriting a whole kept
                                     // buffer drops it
    int page_filter = 1;             // KS_VK_CBPF: 1 on; 2 checks each answer of the filter
                                     // and the sorted walk against every buffer, and only a
                                     // draw's range check still takes the filter's no; else 0
    bool gpu_copies = true;          // KS_VK_GPUCOPY
    bool side_copies = true;         // KS_VK_GPUCOPY_SIDE: copies out of buffers the CPU cannot
                                     // read cheaply go through a host-visible side buffer
    bool draw_from_kept = true;      // KS_VK_CBDRAW: reads may bind kept buffers
    bool live_bounds = true;         // KS_VK_CBBOUND: a GPU read outside the span of the live
                                     // buffers looks for none of them; 0 always looks
    bool finish_waits = false;       // KS_VK_FINISH_WAIT: finish always waits for everything
    bool sync_job = false;           // KS_VK_SYNCJOB: busy syncs are left to the render thread
    std::size_t record_limit = 1024;
    std::optional<FrameRange> draw_log;  // KS_VK_DRAWLOG

    static CoherenceSettings from_environment();
};

}  // namespace ks::gfx::vk
