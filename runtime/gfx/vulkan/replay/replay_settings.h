// The switches of the replay, read once from the environment. Tests fill the structs directly.
#pragma once

#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"
#include "gfx/vulkan/replay/bindings/dither_phases.h"
#include "gfx/vulkan/replay/bindings/samplers.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/draws/draws.h"
#include "gfx/vulkan/replay/passes.h"

namespace ks::gfx::vk {

struct CopySettings {
    int linear_read_back = 1;  // KS_VK_LINREAD: 0 never, 1 when the slot finishes, 2 at once

    static CopySettings from_environment();
};

struct ReplaySettings {
    bool fast_sync = true;            // KS_FASTSYNC
    int texture_memo = 1;             // KS_VK_TEXMEMO: 0 off, 1 on, 2 each answer checked
    int mist_depth = 1;               // KS_VK_MISTDEPTH: 0 off, 1 on, 2 ("alt") in odd frames only
    bool keep_support_copies = true;  // KS_VK_C2KEEP: see StageResourceParts
    bool alternate_support_copies = false;  // KS_VK_CUTC_ALT
    DitherSettings dither;                  // KS_FSR_DITHER
    CopySettings copies;
    DrawSettings draws;
    KeptBufferSettings kept_buffers;
    DescriptorSettings descriptors;
    SamplerSettings samplers;  // graphics.ini's; the renderer fills them
    DrawLogSettings draw_log;
    PassLogSettings passes;
    bool multi_draw_counts = true;  // KS_VK_GPUCOUNT_MULTI: more than one record with a GPU count
    bool ring_copies_by_range = true;  // KS_VK_RING_RANGE: see RingCopies

    static ReplaySettings from_environment();
};

}  // namespace ks::gfx::vk
